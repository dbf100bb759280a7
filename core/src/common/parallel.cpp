/*
 * Runs chunked work on the caller and on helper threads that take chunk numbers from a shared
 * counter, and keeps the first failure. Progress is reported from the caller only, as the prefix
 * of finished chunks grows. Each thread's stop request is a thread-local pointer that StopScope
 * sets and restores, and every poll bumps a global counter. Helpers receive the caller's request
 * through their own scope. They start with interrupts blocked and are joined before any failure is
 * rethrown.
 */
#include "common/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

namespace dctlab::detail {

namespace {

std::atomic<int> chosenWorkers { 0 };
std::atomic<std::size_t> stopPolls { 0 };
thread_local const StopPredicate* currentStop = nullptr;

bool StopRequested(const StopPredicate* stopped)
{
    if (!stopped)
        return false;
    // Counted even when the request answers false.
    stopPolls.fetch_add(1, std::memory_order_relaxed);
    return (*stopped)();
}

} // namespace

StopScope::StopScope(const StopPredicate* stopped)
    : previous_(currentStop)
{
    // The destructor restores the previous pointer, so scopes nest.
    currentStop = stopped;
}

StopScope::~StopScope()
{
    currentStop = previous_;
}

const StopPredicate* CurrentStop()
{
    return currentStop;
}

void ThrowIfStopped()
{
    if (StopRequested(currentStop))
        throw Stopped();
}

std::size_t StopPolls()
{
    return stopPolls.load();
}

sigset_t InterruptSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : { SIGINT, SIGTERM, SIGHUP })
        sigaddset(&set, signal);
    return set;
}

InterruptsBlocked::InterruptsBlocked()
{
    const sigset_t interrupts = InterruptSignals();
    ::pthread_sigmask(SIG_BLOCK, &interrupts, &previous_);
}

InterruptsBlocked::~InterruptsBlocked()
{
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

int WorkerCount()
{
    if (const int chosen = chosenWorkers.load(); chosen > 0)
        return chosen;
    // Asked once: the answer comes from reading a system file.
    static const int hardware = static_cast<int>(
        std::clamp(std::thread::hardware_concurrency(), 1u, kMaxHardwareWorkers));
    return hardware;
}

void SetWorkerCount(int count)
{
    chosenWorkers.store(std::max(count, 0));
}

void ForEachChunk(std::size_t count, const std::function<void(std::size_t)>& work,
    const std::function<void(std::size_t)>& progress)
{
    if (count == 0)
        return;
    // One fewer than WorkerCount, and never more helpers than the chunks beyond the caller's: 8
    // workers and 3 chunks give 2 helpers.
    const auto helpers = std::min(static_cast<std::size_t>(WorkerCount() - 1), count - 1);
    const StopPredicate* const stopped = currentStop;
    std::atomic<std::size_t> next { 0 };
    std::atomic<bool> failed { false };
    std::exception_ptr failure;
    std::mutex failureMutex;
    const auto done = std::make_unique<std::atomic<bool>[]>(count);

    std::size_t reported = 0;
    auto report = [&] {
        // Advances only over consecutive finished chunks: with chunks 0 and 2 done but not 1,
        // progress gets 1, and it gets 3 once chunk 1 ends.
        std::size_t complete = reported;
        while (complete < count && done[complete].load(std::memory_order_acquire))
            ++complete;
        if (complete > reported) {
            reported = complete;
            progress(reported);
        }
    };
    auto runChunks = [&](bool onCaller) {
        for (;;) {
            const std::size_t chunk = next.fetch_add(1);
            // After a failure no thread takes a new chunk, though running chunks still finish.
            if (chunk >= count || failed.load())
                return;
            try {
                if (StopRequested(stopped))
                    throw Stopped();
                work(chunk);
                // This release pairs with the acquire in report, so any chunk report counts as
                // done has its writes visible.
                done[chunk].store(true, std::memory_order_release);
                if (onCaller && progress)
                    report();
            } catch (...) {
                std::lock_guard lock(failureMutex);
                if (!failure)
                    failure = std::current_exception();
                failed.store(true);
                return;
            }
        }
    };

    {
        std::vector<std::jthread> threads;
        threads.reserve(helpers);
        {
            // Helpers inherit this block, and the caller's own mask returns before it runs its
            // chunks.
            const InterruptsBlocked inherited;
            for (std::size_t t = 0; t < helpers; ++t)
                threads.emplace_back([&] {
                    const StopScope scope(stopped);
                    runChunks(false);
                });
        }
        runChunks(true);
    }
    if (failure)
        std::rethrow_exception(failure);
    if (progress)
        report();
}

void ForEachRange(std::size_t count, const std::function<void(std::size_t, std::size_t)>& f)
{
    constexpr std::size_t kRange = std::size_t { 1 } << 20;
    ForEachChunk((count + kRange - 1) / kRange,
        [&](std::size_t chunk) { f(chunk * kRange, std::min(count, (chunk + 1) * kRange)); });
}

} // namespace dctlab::detail
