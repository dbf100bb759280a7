// The complex FFT behind the DCT pair. This header and fft.cpp are the only places that know
// FFTW.
#pragma once

#include <cstddef>
#include <memory>

namespace dctlab::detail {

// The real and imaginary parts of one complex sequence of up to `capacity` values, in one
// allocation aligned the way FFTW's SIMD code wants: re() at the start, im() `capacity` doubles
// later. FftPlan runs only on such buffers, because a plan may only be executed on arrays with
// the alignment and the real-to-imaginary distance it was made with.
class SplitBuffer {
public:
    explicit SplitBuffer(int capacity);
    double* re() { return data_.get(); }
    double* im() { return data_.get() + capacity_; }
    int capacity() const { return capacity_; }

private:
    struct Free {
        void operator()(double* p) const;
    };
    std::unique_ptr<double[], Free> data_;
    int capacity_;
};

// An in-place, unscaled complex FFT of one length: Forward computes
// Z[k] = sum_t z[t] e^(-2 pi i t k / n), Inverse the same with e^(+...).
// The inverse is the forward DFT with the real and imaginary parts swapped; it has a plan of its
// own only because FFTW ties a plan to the distance between the two arrays.
// Plans are made once per length with a planner flag that measures nothing, so every run picks
// the same algorithm and gives the same bits. Running a plan is safe from several threads.
class FftPlan {
public:
    static const FftPlan& ForLength(int n);
    ~FftPlan();
    FftPlan(const FftPlan&) = delete;
    FftPlan& operator=(const FftPlan&) = delete;
    int length() const { return n_; }
    // `buffer` must have a capacity of exactly length().
    void Forward(SplitBuffer& buffer) const;
    void Inverse(SplitBuffer& buffer) const;

private:
    explicit FftPlan(int n);
    int n_;
    void* forward_; // fftw_plan, kept opaque so that only fft.cpp includes fftw3.h
    void* inverse_;
};

} // namespace dctlab::detail
