/*
 * Runs the explorer's slow work on worker threads: reading a recording with its figures,
 * rebuilding a cell's restored signal with its segmental SNR, and computing spectrogram levels.
 * SourceReader keeps its own queue and thread, reads paths in the order given, and posts each
 * reading back as a queued FileRead. CellRebuilder and SpectrogramWorker pass their Compute to a
 * NewestJobThread. That thread hands Compute a stop flag and delivers only the newest job's result
 * on the owner's thread. Every failure becomes text or empty data inside the result, so no
 * exception crosses a thread.
 */
#include "background_work.h"

#include "dctlab/spectrogram.h"
#include "dctlab/sweep.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>

#include <new>

namespace {

// The text for a failure of work on a worker's thread: an Error's own text, and a plain one for
// the rest (a rebuild that runs out of memory, above all).
QString FailureText(const std::exception& e)
{
    // The text bad_alloc carries is not in the window's language, so it gets a translated message.
    // Every other exception passes its what() through as UTF-8.
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return QCoreApplication::translate("ExplorerWindow", "Недостаточно памяти");
    return QString::fromUtf8(e.what());
}

// The file at `path` read whole with its figures, or why it was refused.
SourceReading ReadSource(std::uint64_t id, const QString& path)
{
    SourceReading reading;
    reading.id = id;
    // Any throw from reading the file, decoding its header or computing the figures leaves `store`
    // null with `error` set. That pair is how the window recognises a refused file.
    try {
        auto store = std::make_shared<dctlab::SampleStore>(
            dctlab::ReadSourceFile(QFile::encodeName(path).toStdString()));
        reading.sampleRate = static_cast<int>(dctlab::HeaderFormat(store->SourceHeader).sampleRate);
        reading.figures = dctlab::FiguresOf(store->SourceWords, reading.sampleRate);
        // The store is moved in only after the figures succeed. A failure in FiguresOf therefore
        // still leaves `store` null.
        reading.store = std::move(store);
    } catch (const std::exception& e) {
        reading.error = FailureText(e);
    }
    return reading;
}

} // namespace

SourceReader::SourceReader(QObject* parent)
    : QObject(parent)
{
}

// quit_ is set and the queue emptied under the lock before the notify. The loop then wakes to
// quit_ and never starts another file. A file already being read is finished before join returns.
SourceReader::~SourceReader()
{
    {
        const std::lock_guard lock(mutex_);
        quit_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void SourceReader::Read(std::uint64_t id, const QString& path)
{
    {
        const std::lock_guard lock(mutex_);
        // The thread starts lazily with the first file. The check happens under the lock, so two
        // Read calls cannot both start it.
        queue_.emplace_back(id, path);
        if (!thread_.joinable())
            thread_ = std::thread([this] { Loop(); });
    }
    wake_.notify_all();
}

void SourceReader::Forget(std::uint64_t id)
{
    const std::lock_guard lock(mutex_);
    // Removes only entries still waiting. A file the loop has already taken is read anyway, and
    // its reading is dropped by OnFileRead, which finds no source with that id.
    std::erase_if(queue_, [id](const auto& entry) { return entry.first == id; });
}

void SourceReader::Loop()
{
    for (;;) {
        std::pair<std::uint64_t, QString> next;
        {
            std::unique_lock lock(mutex_);
            // The predicate covers spurious wake-ups. quit_ is checked before the queue, so
            // entries left at destruction are never read.
            wake_.wait(lock, [this] { return quit_ || !queue_.empty(); });
            if (quit_)
                return;
            next = std::move(queue_.front());
            queue_.pop_front();
        }
        // The file is read outside the lock, so Read and Forget never wait for a long file.
        const SourceReading reading = ReadSource(next.first, next.second);
        // The reading is copied into the lambda and emitted through this object's event queue.
        // FileRead's receivers therefore run on the thread this object lives on, not on the
        // reader's.
        QMetaObject::invokeMethod(
            this, [this, reading] { emit FileRead(reading); }, Qt::QueuedConnection);
    }
}

// The rebuild defaults to dctlab::RestoredSamplesOf. Both callbacks forward to members through
// `this`.
CellRebuilder::CellRebuilder(QObject* parent)
    : QObject(parent)
    , rebuild_(dctlab::RestoredSamplesOf)
    , thread_(
          this, [this](Job& job, const std::atomic<bool>& stop) { return Compute(job, stop); },
          [this](Result r) { emit Rebuilt(r.store, r.restored, r.quality, r.error); })
{
}

CellRebuilder::~CellRebuilder() = default;

void CellRebuilder::SetRebuild(Rebuild rebuild)
{
    const std::lock_guard lock(rebuildMutex_);
    rebuild_ = std::move(rebuild);
}

void CellRebuilder::Start(
    std::shared_ptr<const dctlab::SampleStore> store, int block, int targetPsnr)
{
    thread_.Start({ std::move(store), block, targetPsnr });
}

CellRebuilder::Result CellRebuilder::Compute(Job& job, const std::atomic<bool>& stop)
{
    Rebuild rebuild;
    {
        const std::lock_guard lock(rebuildMutex_);
        // A copy taken under the lock lets SetRebuild replace the function while a rebuild runs,
        // without touching the one under way.
        rebuild = rebuild_;
    }
    Result result { job.store, nullptr, nullptr, {} };
    try {
        // The stop flag goes to the rebuild so that a superseded job can end early. Quality is
        // computed only when the rebuild was not stopped and gave a non-empty signal as long as
        // the source.
        auto restored = std::make_shared<const dctlab::D1SInt>(
            rebuild(*job.store, job.block, job.targetPsnr, &stop));
        // The timeline under the waveform: which passages suffer (not for a rebuild superseded).
        if (!stop.load() && restored->size() == job.store->Samples.size() && !restored->empty())
            result.quality = std::make_shared<const dctlab::SegmentalSnr>(
                dctlab::SegmentalSnrOf(job.store->Samples, *restored,
                    static_cast<int>(dctlab::HeaderFormat(job.store->SourceHeader).sampleRate)));
        result.restored = std::move(restored);
    } catch (const std::exception& e) {
        // On failure both pointers are cleared, so Rebuilt carries a null `restored` with the
        // error text and a null quality.
        result.restored.reset();
        result.quality.reset();
        result.error = FailureText(e);
    }
    return result;
}

SpectrogramWorker::SpectrogramWorker(QObject* parent)
    : QObject(parent)
    , thread_(this, &SpectrogramWorker::Compute,
          [this](std::shared_ptr<const SpectrogramLevels> levels) { emit Computed(levels); })
{
}

SpectrogramWorker::~SpectrogramWorker() = default;

std::shared_ptr<const SpectrogramLevels> SpectrogramWorker::Compute(
    SpectrogramJob& job, const std::atomic<bool>& stop)
{
    // 512-sample frames, the frame size SpectrogramLevels documents.
    constexpr int kFrame = 512;
    auto levels = std::make_shared<SpectrogramLevels>();
    levels->first = job.first;
    levels->count = job.count;
    levels->columns = job.columns;
    bool complete = true;
    try {
        levels->source = dctlab::SpectrogramOverviewDb(
            job.source, job.first, job.count, job.columns, kFrame, &stop);
        // The restored levels are computed only when the source levels came back non-empty. This
        // spares a second pass after a stop or a failure.
        if (!job.restored.empty() && !levels->source.empty())
            levels->restored = dctlab::SpectrogramOverviewDb(
                job.restored, job.first, job.count, job.columns, kFrame, &stop);
        // The result is complete only when the source levels are non-empty and, if a restored
        // signal was given, its levels are too. For example, a stop during the restored pass
        // leaves `restored` empty, so `complete` is false and both are cleared below.
        complete = !levels->source.empty() && (job.restored.empty() || !levels->restored.empty());
    } catch (const std::exception&) {
        complete = false; // out of memory or a view outside the signals: nothing to show
    }
    if (!complete) {
        levels->source.clear(); // shown as nothing rather than half
        levels->restored.clear();
    }
    return levels;
}
