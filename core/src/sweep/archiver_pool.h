// The sweep's archiver pool: the archivers of finished cells run on threads of their own while
// the sweep computes the next cells.
#pragma once

#include "dctlab/archiver_comparison.h"
#include "dctlab/sweep.h"
#include "sweep/kept_files.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace dctlab::detail {

// An archiver of the request, looked for once per sweep.
struct ArchiverProgram {
    Archiver archiver;
    std::optional<std::filesystem::path> program;
    std::string notFound; // why it is missing, when it is
};

// The request's archivers, each once in the order first named, each looked for (in the folder of
// this program and on PATH, as `search` says) now: on the sweep's thread before any archiver
// thread starts, so that no thread walks PATH or reads the environment again.
std::vector<ArchiverProgram> FindArchiverPrograms(
    const std::vector<Archiver>& archivers, const ArchiverSearch& search);

// A computed cell whose archivers are still to run, with its .dct in a folder of its own.
struct PendingCell {
    SweepCell cell;
    std::filesystem::path folder;
    std::filesystem::path compressed;
    std::optional<KeptFiles> kept; // named when the cell is reported
    int archiversLeft = 0;
};

// Runs the archivers of pending cells on `jobs` threads, one program per thread, while the
// caller computes the next cells; reports each cell when its last archiver has been measured,
// after naming its kept files. A cell dropped or cut short by a stop or an abort is not reported
// and its kept files are discarded.
// Anything a thread throws other than an archiver's own failure (the observer's exception, for
// one) is a failure of the sweep: it aborts the pool (queued archivers are dropped, running ones
// killed) and reaches the caller from Failure().
class ArchiverPool {
public:
    // Throws Error naming how many threads started when the system refuses one.
    ArchiverPool(const std::vector<ArchiverProgram>& archivers, int jobs,
        const std::atomic<bool>& stop, SweepObserver& observer, std::mutex& observerMutex,
        SweepSummary& summary);
    ~ArchiverPool() { Close(); }
    ArchiverPool(const ArchiverPool&) = delete;
    ArchiverPool& operator=(const ArchiverPool&) = delete;

    // Whether the pool's programs and checks should end now: a stop, or an abort.
    bool Halted() const { return stop_.load() || aborted_.load(); }
    bool Failed() const { return failed_.load(); }

    // Queues the cell's archivers; waits first while enough cells are pending to keep every
    // thread busy, so that finished .dct files do not pile up on disk. A halted pool drops it.
    void Submit(std::unique_ptr<PendingCell> cell);

    // Waits until every queued archiver has ended (or been dropped after a stop or an abort).
    void Drain();

    // Drops the queued archivers and kills the running ones; Close() then returns at once.
    void Abort() { aborted_.store(true); }

    // Ends and joins the threads, each after the archivers still queued (none, after Abort).
    void Close();

    // The failure that aborted the pool, if any.
    std::exception_ptr Failure();

private:
    struct Task {
        PendingCell* cell;
        std::size_t archiver; // index into archivers_
    };

    void StartThreads(int jobs);
    void Fail(std::exception_ptr failure);
    void Work();
    std::optional<Task> NextTask();
    SweepArchiverResult RunOne(const PendingCell& cell, const ArchiverProgram& a) const;
    void MeasureArchive(
        const PendingCell& cell, const ArchiverProgram& a, SweepArchiverResult& result) const;
    void Finish(const Task& task, SweepArchiverResult result);
    void ReportCell(std::unique_ptr<PendingCell> cell);

    const std::vector<ArchiverProgram>& archivers_;
    const std::atomic<bool>& stop_;
    SweepObserver& observer_;
    std::mutex& observerMutex_;
    SweepSummary& summary_;
    const std::size_t maxPending_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Task> tasks_;
    std::size_t pending_ = 0;
    bool closing_ = false;
    std::atomic<bool> aborted_ { false };
    std::atomic<bool> failed_ { false };
    std::exception_ptr failure_;
    std::vector<std::jthread> workers_; // last: joined before the members they use go
};

} // namespace dctlab::detail
