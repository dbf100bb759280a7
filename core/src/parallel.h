// Splitting work over the processor's cores. Every caller cuts its work into chunks whose
// boundaries depend only on the data size, and combines per-chunk results in chunk order, so
// no result depends on how many threads ran or which thread ran which chunk.
#pragma once

#include <csignal>
#include <cstddef>
#include <functional>

namespace dctlab::detail {

// The signals that end the process on a user's request: SIGINT, SIGTERM and SIGHUP.
sigset_t InterruptSignals();

// Blocks InterruptSignals() in the calling thread while it exists. A thread started meanwhile
// inherits the block for its whole life, so that an interrupt meant for the process is taken by
// the thread that started it (and waits while that thread replaces output files; see
// CommitSection), never by a worker.
class InterruptsBlocked {
public:
    InterruptsBlocked();
    ~InterruptsBlocked();
    InterruptsBlocked(const InterruptsBlocked&) = delete;
    InterruptsBlocked& operator=(const InterruptsBlocked&) = delete;

private:
    sigset_t previous_;
};

// The number of threads ForEachChunk runs on: the hardware's, unless a test has set another.
int WorkerCount();

// Makes ForEachChunk use `count` threads (0 = the hardware's). For tests that check results do
// not depend on it.
void SetWorkerCount(int count);

// Calls work(chunk) once for every chunk in [0, count), on the calling thread and on
// WorkerCount() - 1 helper threads that end before this returns (started with the interrupts
// blocked, see InterruptsBlocked). When `progress` is given, it
// is called on the calling thread only, with ascending n, whenever chunks 0..n-1 have all
// completed; the last call has n = count. The first exception a chunk throws stops the
// remaining chunks and is rethrown here.
void ForEachChunk(std::size_t count, const std::function<void(std::size_t)>& work,
    const std::function<void(std::size_t)>& progress = {});

// Calls f(first, last) for the ranges of a million positions that cover [0, count), spread over
// the threads as ForEachChunk does.
void ForEachRange(std::size_t count, const std::function<void(std::size_t, std::size_t)>& f);

} // namespace dctlab::detail
