// Splitting work over the processor's cores. Every caller cuts its work into chunks whose
// boundaries depend only on the data size, and combines per-chunk results in chunk order, so
// no result depends on how many threads ran or which thread ran which chunk.
#pragma once

#include <csignal>
#include <cstddef>
#include <exception>
#include <functional>

namespace dctlab::detail {

// A request to stop long work, polled between its pieces: while a StopScope lives on a thread,
// every ForEachChunk that thread starts (and every serial loop that calls ThrowIfStopped) checks
// `stopped` before each chunk and throws Stopped once it answers true. The chunks already begun
// end first, so a stop comes within one chunk's time and leaves no half-filled result behind:
// the pass throws instead of returning. Without a scope nothing is polled.
using StopPredicate = std::function<bool()>;

struct Stopped : std::exception {
    const char* what() const noexcept override { return "stopped"; }
};

class StopScope {
public:
    // `stopped` must outlive the scope; it is called from the pass's threads at once.
    explicit StopScope(const StopPredicate* stopped);
    ~StopScope();
    StopScope(const StopScope&) = delete;
    StopScope& operator=(const StopScope&) = delete;

private:
    const StopPredicate* previous_;
};

// The calling thread's stop request, or nullptr.
const StopPredicate* CurrentStop();

// Throws Stopped when the calling thread's stop request answers true. Serial loops over a whole
// signal call it every kStopPollInterval positions.
void ThrowIfStopped();
inline constexpr std::size_t kStopPollInterval = std::size_t { 1 } << 20;

// How many times a stop request has been polled on any thread: for tests that check a stop ends
// a pass after its first piece.
std::size_t StopPolls();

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

// The most threads ForEachChunk takes from the hardware on its own, however many cores there
// are (SetWorkerCount may set more).
inline constexpr unsigned kMaxHardwareWorkers = 16;

// The number of threads ForEachChunk runs on: the hardware's (1 to kMaxHardwareWorkers), unless
// a test has set another.
int WorkerCount();

// Makes ForEachChunk use `count` threads (0 = the hardware's). For tests that check results do
// not depend on it.
void SetWorkerCount(int count);

// Calls work(chunk) once for every chunk in [0, count), on the calling thread and on
// WorkerCount() - 1 helper threads that end before this returns (started with the interrupts
// blocked, see InterruptsBlocked). When `progress` is given, it
// is called on the calling thread only, with ascending n, whenever chunks 0..n-1 have all
// completed; the last call has n = count. The first exception a chunk throws stops the
// remaining chunks and is rethrown here; so does a stop (see StopScope), as Stopped. The helper
// threads see the caller's stop request.
void ForEachChunk(std::size_t count, const std::function<void(std::size_t)>& work,
    const std::function<void(std::size_t)>& progress = {});

// Calls f(first, last) for the ranges of a million positions that cover [0, count), spread over
// the threads as ForEachChunk does.
void ForEachRange(std::size_t count, const std::function<void(std::size_t, std::size_t)>& f);

} // namespace dctlab::detail
