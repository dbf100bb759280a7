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
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return QCoreApplication::translate("ExplorerWindow", "Недостаточно памяти");
    return QString::fromUtf8(e.what());
}

// The file at `path` read whole with its figures, or why it was refused.
SourceReading ReadSource(std::uint64_t id, const QString& path)
{
    SourceReading reading;
    reading.id = id;
    try {
        auto store = std::make_shared<dctlab::SampleStore>(
            dctlab::ReadSourceFile(QFile::encodeName(path).toStdString()));
        reading.sampleRate = static_cast<int>(dctlab::HeaderFormat(store->SourceHeader).sampleRate);
        reading.figures = dctlab::FiguresOf(store->SourceWords, reading.sampleRate);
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
        queue_.emplace_back(id, path);
        if (!thread_.joinable())
            thread_ = std::thread([this] { Loop(); });
    }
    wake_.notify_all();
}

void SourceReader::Forget(std::uint64_t id)
{
    const std::lock_guard lock(mutex_);
    std::erase_if(queue_, [id](const auto& entry) { return entry.first == id; });
}

void SourceReader::Loop()
{
    for (;;) {
        std::pair<std::uint64_t, QString> next;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return quit_ || !queue_.empty(); });
            if (quit_)
                return;
            next = std::move(queue_.front());
            queue_.pop_front();
        }
        const SourceReading reading = ReadSource(next.first, next.second);
        QMetaObject::invokeMethod(
            this, [this, reading] { emit FileRead(reading); }, Qt::QueuedConnection);
    }
}

CellRebuilder::CellRebuilder(QObject* parent)
    : QObject(parent)
    , rebuild_(dctlab::RestoredSamplesOf)
{
}

CellRebuilder::~CellRebuilder()
{
    {
        const std::lock_guard lock(mutex_);
        quit_ = true;
        pending_.reset();
        stopRunning_ = true;
    }
    newest_ = ++asked_; // a result still on its way is dropped
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void CellRebuilder::SetRebuild(Rebuild rebuild)
{
    const std::lock_guard lock(mutex_);
    rebuild_ = std::move(rebuild);
}

void CellRebuilder::Start(
    std::shared_ptr<const dctlab::SampleStore> store, int block, int targetPsnr)
{
    {
        const std::lock_guard lock(mutex_);
        newest_ = ++asked_;
        pending_ = Job { asked_, std::move(store), block, targetPsnr };
        stopRunning_ = true; // the rebuild under way, if any, is superseded
        if (!thread_.joinable())
            thread_ = std::thread([this] { Loop(); });
    }
    wake_.notify_all();
}

void CellRebuilder::Cancel()
{
    {
        const std::lock_guard lock(mutex_);
        pending_.reset();
        stopRunning_ = true;
    }
    newest_ = ++asked_;
    answered_ = asked_;
}

void CellRebuilder::Loop()
{
    for (;;) {
        Job job;
        Rebuild rebuild;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return quit_ || pending_; });
            if (quit_)
                return;
            job = std::move(*pending_);
            pending_.reset();
            rebuild = rebuild_;
            stopRunning_ = false;
        }
        std::shared_ptr<const dctlab::D1SInt> restored;
        std::shared_ptr<const dctlab::SegmentalSnr> quality;
        QString error;
        try {
            restored = std::make_shared<const dctlab::D1SInt>(
                rebuild(*job.store, job.block, job.targetPsnr, &stopRunning_));
            // The timeline under the waveform: which passages suffer.
            if (job.ticket == newest_.load() && restored->size() == job.store->Samples.size()
                && !restored->empty())
                quality = std::make_shared<const dctlab::SegmentalSnr>(dctlab::SegmentalSnrOf(
                    job.store->Samples, *restored,
                    static_cast<int>(dctlab::HeaderFormat(job.store->SourceHeader).sampleRate)));
        } catch (const std::exception& e) {
            restored.reset();
            quality.reset();
            error = FailureText(e);
        }
        if (job.ticket != newest_.load())
            continue; // superseded while it ran: its arrays go here, before the next starts
        const std::uint64_t ticket = job.ticket;
        QMetaObject::invokeMethod(
            this,
            [this, ticket, store = job.store, restored, quality, error] {
                if (ticket != asked_)
                    return; // superseded or cancelled while on its way
                answered_ = ticket;
                emit Rebuilt(store, restored, quality, error);
            },
            Qt::QueuedConnection);
    }
}

SpectrogramWorker::SpectrogramWorker(QObject* parent)
    : QObject(parent)
{
}

SpectrogramWorker::~SpectrogramWorker()
{
    {
        const std::lock_guard lock(mutex_);
        quit_ = true;
        pending_.reset();
        stopRunning_ = true;
    }
    newest_ = ++asked_;
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void SpectrogramWorker::Start(SpectrogramJob job)
{
    {
        const std::lock_guard lock(mutex_);
        newest_ = ++asked_;
        pending_.emplace(asked_, std::move(job));
        stopRunning_ = true;
        if (!thread_.joinable())
            thread_ = std::thread([this] { Loop(); });
    }
    wake_.notify_all();
}

void SpectrogramWorker::Cancel()
{
    {
        const std::lock_guard lock(mutex_);
        pending_.reset();
        stopRunning_ = true;
    }
    newest_ = ++asked_;
    answered_ = asked_;
}

void SpectrogramWorker::Loop()
{
    constexpr int kFrame = 512;
    for (;;) {
        std::uint64_t ticket = 0;
        SpectrogramJob job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return quit_ || pending_; });
            if (quit_)
                return;
            ticket = pending_->first;
            job = std::move(pending_->second);
            pending_.reset();
            stopRunning_ = false;
        }
        auto levels = std::make_shared<SpectrogramLevels>();
        levels->first = job.first;
        levels->count = job.count;
        levels->columns = job.columns;
        bool complete = true;
        try {
            levels->source = dctlab::SpectrogramOverviewDb(
                job.source, job.first, job.count, job.columns, kFrame, &stopRunning_);
            if (!job.restored.empty() && !levels->source.empty())
                levels->restored = dctlab::SpectrogramOverviewDb(
                    job.restored, job.first, job.count, job.columns, kFrame, &stopRunning_);
            complete
                = !levels->source.empty() && (job.restored.empty() || !levels->restored.empty());
        } catch (const std::exception&) {
            complete = false; // out of memory or a view outside the signals: nothing to show
        }
        job = {}; // the signals may go before the result is shown
        if (ticket != newest_.load())
            continue; // superseded (which is what stops one): a newer job follows
        if (!complete) {
            levels->source.clear(); // shown as nothing rather than half
            levels->restored.clear();
        }

        QMetaObject::invokeMethod(
            this,
            [this, ticket, levels = std::shared_ptr<const SpectrogramLevels>(std::move(levels))] {
                if (ticket != asked_)
                    return;
                answered_ = ticket;
                emit Computed(levels);
            },
            Qt::QueuedConnection);
    }
}
