#include "transform/fft.h"

#include <fftw3.h>

#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>

namespace dctlab::detail {

namespace {
// FFTW's planner is not thread-safe; executing finished plans is.
std::mutex& PlannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

fftw_plan PlanSplit(int n, double* ri, double* ii, double* ro, double* io)
{
    fftw_iodim dim { n, 1, 1 };
    fftw_plan plan = fftw_plan_guru_split_dft(1, &dim, 0, nullptr, ri, ii, ro, io, FFTW_ESTIMATE);
    if (!plan)
        throw std::runtime_error("FFTW could not plan a transform of length " + std::to_string(n));
    return plan;
}
} // namespace

SplitBuffer::SplitBuffer(int capacity)
    : data_(
        static_cast<double*>(fftw_malloc(sizeof(double) * 4 * static_cast<std::size_t>(capacity))))
    , capacity_(capacity)
{
    if (!data_)
        throw std::bad_alloc();
}

void SplitBuffer::Free::operator()(double* p) const
{
    fftw_free(p);
}

FftPlan::FftPlan(int n)
    : n_(n)
{
    SplitBuffer buffer(n);
    forward_ = PlanSplit(n, buffer.re(), buffer.im(), buffer.outRe(), buffer.outIm());
    inverse_ = PlanSplit(n, buffer.im(), buffer.re(), buffer.outIm(), buffer.outRe());
}

FftPlan::~FftPlan()
{
    std::lock_guard lock(PlannerMutex());
    fftw_destroy_plan(static_cast<fftw_plan>(forward_));
    fftw_destroy_plan(static_cast<fftw_plan>(inverse_));
}

const FftPlan& FftPlan::ForLength(int n)
{
    // Plans live until the program ends (a handful of lengths are ever used) and are destroyed
    // with the other statics, so leak checkers see no leak.
    std::mutex& mutex = PlannerMutex(); // made before the map, so it outlives the plans
    static std::map<int, std::unique_ptr<FftPlan>> plans;
    std::lock_guard lock(mutex);
    auto& slot = plans[n];
    if (!slot)
        slot.reset(new FftPlan(n));
    return *slot;
}

void FftPlan::Forward(SplitBuffer& b) const
{
    fftw_execute_split_dft(static_cast<fftw_plan>(forward_), b.re(), b.im(), b.outRe(), b.outIm());
}

void FftPlan::Inverse(SplitBuffer& b) const
{
    fftw_execute_split_dft(static_cast<fftw_plan>(inverse_), b.im(), b.re(), b.outIm(), b.outRe());
}

} // namespace dctlab::detail
