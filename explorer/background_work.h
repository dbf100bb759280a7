// The explorer's work on files and cells off the window's thread: reading the files added to the
// list, and rebuilding the selected cell's restored signal. Each worker owns one thread, started
// with its first job and joined in its destructor; results reach the window's thread as queued
// signals carrying data they own, so nothing on the worker's side outlives the worker.
#pragma once

#include "dctlab/arrays.h"
#include "dctlab/quality.h"
#include "dctlab/signal_overview.h"
#include "dctlab/wav_reader.h"

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

// One thread that works on the newest job only, for a QObject that owns it (`receiver`, whose
// thread is the window's). A job asked for replaces the one waiting and stops the one under way:
// `compute` is given a flag it polls, set from then on. The result of a job replaced or cancelled
// never arrives; the newest one's is handed to `deliver` on the receiver's thread. The job goes
// before its result is delivered, so what it keeps alive is let go first. The thread starts with
// the first job and is stopped and joined by the destructor.
template <class Job, class Result> class NewestJobThread {
public:
    using Compute = std::function<Result(Job&, const std::atomic<bool>& stop)>;
    using Deliver = std::function<void(Result)>;

    NewestJobThread(QObject* receiver, Compute compute, Deliver deliver)
        : receiver_(receiver)
        , compute_(std::move(compute))
        , deliver_(std::move(deliver))
    {
    }
    ~NewestJobThread()
    {
        {
            const std::lock_guard lock(mutex_);
            quit_ = true;
            pending_.reset();
            stop_ = true;
        }
        newest_ = ++asked_; // a result still on its way is dropped
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }
    NewestJobThread(const NewestJobThread&) = delete;
    NewestJobThread& operator=(const NewestJobThread&) = delete;

    void Start(Job job)
    {
        {
            const std::lock_guard lock(mutex_);
            newest_ = ++asked_;
            pending_.emplace(asked_, std::move(job));
            stop_ = true; // the job under way, if any, is superseded
            if (!thread_.joinable())
                thread_ = std::thread([this] { Loop(); });
        }
        wake_.notify_all();
    }
    // The pending job's result will not arrive; the job waiting is dropped.
    void Cancel()
    {
        {
            const std::lock_guard lock(mutex_);
            pending_.reset();
            stop_ = true;
        }
        newest_ = ++asked_;
        answered_ = asked_;
    }
    // A job was asked for and neither its result has arrived nor was it cancelled.
    bool Busy() const { return asked_ != answered_; }

private:
    void Loop()
    {
        for (;;) {
            std::uint64_t ticket = 0;
            std::optional<Result> result;
            {
                Job job;
                {
                    std::unique_lock lock(mutex_);
                    wake_.wait(lock, [this] { return quit_ || pending_; });
                    if (quit_)
                        return;
                    ticket = pending_->first;
                    job = std::move(pending_->second);
                    pending_.reset();
                    stop_ = false;
                }
                result.emplace(compute_(job, stop_));
            }
            if (ticket != newest_.load())
                continue; // superseded while it ran: its result goes here, before the next job
            QMetaObject::invokeMethod(
                receiver_,
                [this, ticket, result = std::move(*result)]() mutable {
                    if (ticket != asked_)
                        return; // superseded or cancelled while on its way
                    answered_ = ticket;
                    deliver_(std::move(result));
                },
                Qt::QueuedConnection);
        }
    }

    QObject* receiver_;
    Compute compute_;
    Deliver deliver_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<std::pair<std::uint64_t, Job>> pending_;
    bool quit_ = false;
    std::atomic<bool> stop_ { false }; // set under mutex_, read by the job's passes
    std::uint64_t asked_ = 0; // the newest ticket; written on the receiver's thread only
    std::uint64_t answered_ = 0;
    std::atomic<std::uint64_t> newest_ { 0 }; // asked_, for the worker
    std::thread thread_;
};

// A file read whole, with the figures the file list shows; `store` is null when it was refused.
struct SourceReading {
    std::uint64_t id = 0;
    std::shared_ptr<const dctlab::SampleStore> store;
    int sampleRate = 0;
    dctlab::RecordingFigures figures;
    QString error; // why it was refused
};

// Reads files one after another, in the order asked.
class SourceReader : public QObject {
    Q_OBJECT

public:
    explicit SourceReader(QObject* parent = nullptr);
    // Drops the files not yet started and waits for the one being read.
    ~SourceReader() override;

    void Read(std::uint64_t id, const QString& path);
    // The file is no longer wanted: it is dropped if not yet started.
    void Forget(std::uint64_t id);

signals:
    void FileRead(const SourceReading& reading);

private:
    void Loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<std::uint64_t, QString>> queue_;
    bool quit_ = false;
    std::thread thread_;
};

// Rebuilds one cell at a time; a newer request supersedes older ones, whose results never
// arrive. A rebuild under way is stopped (within one piece of its passes) when a newer one is
// asked for, on Cancel and on destruction, so at most one cell's arrays are held at once and
// closing the window does not wait for a long file's cell.
class CellRebuilder : public QObject {
    Q_OBJECT

public:
    using Rebuild = std::function<dctlab::D1SInt(
        const dctlab::SampleStore&, int block, int targetPsnr, const std::atomic<bool>* stop)>;

    explicit CellRebuilder(QObject* parent = nullptr);
    ~CellRebuilder() override;

    void Start(std::shared_ptr<const dctlab::SampleStore> store, int block, int targetPsnr);
    // The pending rebuild's result will not arrive.
    void Cancel() { thread_.Cancel(); }
    // A rebuild was asked for and neither its result has arrived nor was it cancelled.
    bool Busy() const { return thread_.Busy(); }
    // Replaces dctlab::RestoredSamplesOf (tests use it to make a rebuild fail).
    void SetRebuild(Rebuild rebuild);

signals:
    // `restored` is null and `error` says why when the cell could not be rebuilt. `quality` is
    // the restored signal's per-frame segmental SNR, computed on the worker too; null when
    // `restored` is.
    void Rebuilt(std::shared_ptr<const dctlab::SampleStore> store,
        std::shared_ptr<const dctlab::D1SInt> restored,
        std::shared_ptr<const dctlab::SegmentalSnr> quality, const QString& error);

private:
    struct Job {
        std::shared_ptr<const dctlab::SampleStore> store;
        int block = 0;
        int targetPsnr = 0;
    };
    struct Result {
        std::shared_ptr<const dctlab::SampleStore> store;
        std::shared_ptr<const dctlab::D1SInt> restored;
        std::shared_ptr<const dctlab::SegmentalSnr> quality;
        QString error;
    };
    Result Compute(Job& job, const std::atomic<bool>& stop);

    std::mutex rebuildMutex_;
    Rebuild rebuild_;
    NewestJobThread<Job, Result> thread_; // last: it goes first, while the rest is still there
};

// What a spectrogram picture is computed from: spans into signals that `owner` keeps alive
// until the job is done, whatever the window does with them meanwhile.
struct SpectrogramJob {
    std::shared_ptr<const void> owner;
    std::span<const std::int16_t> source, restored; // restored may be empty
    std::size_t first = 0, count = 0;
    int columns = 0;
};

// Its levels (SpectrogramOverviewDb's layout, 512-point frames) for the job's view.
struct SpectrogramLevels {
    std::vector<float> source, restored;
    std::size_t first = 0, count = 0;
    int columns = 0;
};

// Computes one spectrogram view at a time off the window's thread; as with CellRebuilder, a
// newer request supersedes and stops the one under way, and only the newest result arrives.
class SpectrogramWorker : public QObject {
    Q_OBJECT

public:
    explicit SpectrogramWorker(QObject* parent = nullptr);
    ~SpectrogramWorker() override;

    void Start(SpectrogramJob job) { thread_.Start(std::move(job)); }
    // The pending result will not arrive, and the signals are let go.
    void Cancel() { thread_.Cancel(); }
    bool Busy() const { return thread_.Busy(); }

signals:
    void Computed(std::shared_ptr<const SpectrogramLevels> levels);

private:
    static std::shared_ptr<const SpectrogramLevels> Compute(
        SpectrogramJob& job, const std::atomic<bool>& stop);

    NewestJobThread<SpectrogramJob, std::shared_ptr<const SpectrogramLevels>> thread_;
};
