// Splitting work over the processor's cores. Every caller cuts its work into chunks whose
// boundaries depend only on the data size, and combines per-chunk results in chunk order, so
// no result depends on how many threads ran or which thread ran which chunk.
#pragma once

#include <cstddef>
#include <functional>

namespace dctlab::detail {

// The number of threads ForEachChunk runs on: the hardware's, unless a test has set another.
int WorkerCount();

// Makes ForEachChunk use `count` threads (0 = the hardware's). For tests that check results do
// not depend on it.
void SetWorkerCount(int count);

// Calls work(chunk) once for every chunk in [0, count), on the calling thread and on
// WorkerCount() - 1 helper threads that end before this returns. When `progress` is given, it
// is called on the calling thread only, with ascending n, whenever chunks 0..n-1 have all
// completed; the last call has n = count. The first exception a chunk throws stops the
// remaining chunks and is rethrown here.
void ForEachChunk(std::size_t count, const std::function<void(std::size_t)>& work,
    const std::function<void(std::size_t)>& progress = {});

// Calls f(first, last) for the ranges of a million positions that cover [0, count), spread over
// the threads as ForEachChunk does.
void ForEachRange(std::size_t count, const std::function<void(std::size_t, std::size_t)>& f);

} // namespace dctlab::detail
