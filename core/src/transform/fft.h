// The complex FFT behind the DCT pair. This header and fft.cpp are the only places that know
// FFTW.
#pragma once

#include <cstddef>
#include <memory>

namespace dctlab::detail {

// The input and the output of one FFT of up to `capacity` points, each as separate real and
// imaginary parts, in one allocation aligned the way FFTW's SIMD code wants: re() and im() hold
// the sequence to transform, outRe() and outIm() receive its transform. FftPlan runs only on such
// buffers, because a plan may only be executed on arrays with the alignment and the distances
// between them that it was made with.
class SplitBuffer {
public:
    explicit SplitBuffer(int capacity);
    double* re() { return data_.get(); }
    double* im() { return data_.get() + capacity_; }
    double* outRe() { return data_.get() + 2 * capacity_; }
    double* outIm() { return data_.get() + 3 * capacity_; }
    int capacity() const { return capacity_; }

private:
    struct Free {
        void operator()(double* p) const;
    };
    std::unique_ptr<double[], Free> data_;
    int capacity_;
};

// An unscaled complex FFT of one length from re()/im() into outRe()/outIm() of a SplitBuffer:
// Forward computes Z[k] = sum_t z[t] e^(-2 pi i t k / n), Inverse the same with e^(+...).
// Out of place, because FFTW's in-place split-array plans shuffle through buffers and take
// several times as long. The inverse is the forward DFT with the real and imaginary parts
// swapped; it has a plan of its own only because FFTW ties a plan to the distances between the
// arrays. Plans are made once per length with a planner flag that measures nothing, so every run
// picks the same algorithm and gives the same bits. Running a plan is safe from several threads.
class FftPlan {
public:
    static const FftPlan& ForLength(int n);
    ~FftPlan();
    FftPlan(const FftPlan&) = delete;
    FftPlan& operator=(const FftPlan&) = delete;
    int length() const { return n_; }
    // `buffer` must have a capacity of exactly length(). re() and im() are left as they were.
    void Forward(SplitBuffer& buffer) const;
    void Inverse(SplitBuffer& buffer) const;

private:
    explicit FftPlan(int n);
    int n_;
    void* forward_; // fftw_plan, kept opaque so that only fft.cpp includes fftw3.h
    void* inverse_;
};

} // namespace dctlab::detail
