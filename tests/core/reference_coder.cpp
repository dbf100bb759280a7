#include "reference_coder.h"

#include "dctlab/error.h"
#include "dctlab/rounding.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>

namespace dctlab::reference {

namespace {

constexpr long double kPi = 3.141592653589793238462643383279502884L;

// One length's split-array FFT plans and the buffer they run on: the sequence's real parts,
// its imaginary parts n doubles later, then the transform's real and imaginary parts, as the
// plans were made. Forward and Inverse leave the transform in re() and im(), like an in-place
// FFT; the plans themselves are out of place, as the core's are.
class Fft {
public:
    explicit Fft(int n)
        : n_(n)
        , data_(static_cast<double*>(fftw_malloc(sizeof(double) * 4 * static_cast<std::size_t>(n))))
    {
        fftw_iodim dim { n, 1, 1 };
        forward_ = fftw_plan_guru_split_dft(
            1, &dim, 0, nullptr, re(), im(), outRe(), outIm(), FFTW_ESTIMATE);
        inverse_ = fftw_plan_guru_split_dft(
            1, &dim, 0, nullptr, im(), re(), outIm(), outRe(), FFTW_ESTIMATE);
        if (!data_ || !forward_ || !inverse_)
            throw std::runtime_error("cannot plan the reference FFT");
    }
    ~Fft()
    {
        fftw_destroy_plan(forward_);
        fftw_destroy_plan(inverse_);
    }
    Fft(const Fft&) = delete;
    Fft& operator=(const Fft&) = delete;
    double* re() { return data_.get(); }
    double* im() { return data_.get() + n_; }
    void Forward()
    {
        fftw_execute_split_dft(forward_, re(), im(), outRe(), outIm());
        CopyBack();
    }
    // The inverse is the forward transform with the real and imaginary parts swapped.
    void Inverse()
    {
        fftw_execute_split_dft(inverse_, im(), re(), outIm(), outRe());
        CopyBack();
    }

private:
    struct Free {
        void operator()(double* p) const { fftw_free(p); }
    };
    double* outRe() { return data_.get() + 2 * n_; }
    double* outIm() { return data_.get() + 3 * n_; }
    void CopyBack() { std::copy_n(outRe(), 2 * n_, re()); }
    int n_;
    std::unique_ptr<double[], Free> data_;
    fftw_plan forward_;
    fftw_plan inverse_;
};

Fft& FftFor(int n)
{
    static std::map<int, std::unique_ptr<Fft>> ffts;
    auto& slot = ffts[n];
    if (!slot)
        slot = std::make_unique<Fft>(n);
    return *slot;
}

// Weight times cosine and sine of k * pi / (2n), each formed in extended precision and rounded
// to double once.
Rotation ForwardRotation(int k, int n)
{
    const long double length = n;
    const long double theta = (static_cast<long double>(k) * kPi) / (2 * n);
    const long double w = static_cast<double>(std::sqrt((k == 0 ? 1.0L : 2.0L) / length));
    return { static_cast<double>(std::cos(theta) * w), static_cast<double>(std::sin(theta) * w) };
}

// The search table from its rule, not from the quantizer's source: the targets run from 50 dB
// down to 15 dB in steps of 5; at each the step grows by the increment d per pass, and the gauge's
// maximum is 1 + m * d, the value the gauge shows after m passes.
struct Row {
    int target;
    int increment; // d
    int passesToFull; // m
    int GaugeMaximum() const { return 1 + passesToFull * increment; }
};
constexpr std::array<Row, 8> kRows { {
    { 50, 20, 10 },
    { 45, 40, 10 },
    { 40, 60, 14 },
    { 35, 80, 22 },
    { 30, 120, 33 },
    { 25, 180, 58 },
    { 20, 280, 122 },
    { 15, 320, 632 },
} };
constexpr bool TargetsFallByFiveFrom50()
{
    for (std::size_t i = 0; i < kRows.size(); ++i)
        if (kRows[i].target != 50 - 5 * static_cast<int>(i))
            return false;
    return true;
}
static_assert(TargetsFallByFiveFrom50());

// The peak power the PSNR is measured against: 10^8.
constexpr long double kPeak = 100000000.0L;

double QuantizeAndMeasure(std::span<const double> x, D1Int& q, double step)
{
    for (std::size_t i = 0; i < x.size(); ++i)
        q[i] = Index(x[i], step);
    return Psnr(x, q, step);
}

} // namespace

Rotation InverseRotation(int k, int n)
{
    const long double length = n;
    const long double theta = (static_cast<long double>(k) * kPi) / (2 * n);
    const long double w = static_cast<double>(std::sqrt((k == 0 ? 1.0L : 2.0L) * length));
    return { static_cast<double>(std::cos(theta) * w), static_cast<double>(std::sin(theta) * w) };
}

std::int32_t Index(double x, double step)
{
    const long double quotient = static_cast<long double>(x) / static_cast<long double>(step);
    const std::int64_t nearest = RoundHalfEven(quotient);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(nearest, INT32_MIN, INT32_MAX));
}

double PsnrOfEnergy(long double sumOfSquares, std::size_t count)
{
    // PSNR = 10 log10(peak / MSE), MSE = (sum of e^2) / L. The sum and the mean square are held
    // as doubles (each rounded once from extended precision); the ratio, its logarithm and the
    // factor 10 are extended, and only the PSNR is rounded to a double.
    if (count == 0)
        throw Error(kInvalidFloatingPointOperation); // 0 / 0
    const double sum = static_cast<double>(sumOfSquares);
    const long double length = static_cast<long double>(count);
    const double mse = static_cast<double>(sum / length);
    if (mse == 0)
        return std::numeric_limits<double>::infinity(); // nothing was lost
    const long double ratio = kPeak / mse;
    const long double decibels = 10 * std::log10(ratio);
    return static_cast<double>(decibels);
}

double Psnr(std::span<const double> x, const D1Int& q, double step)
{
    long double sumOfSquares = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const long double e = static_cast<double>(static_cast<long double>(x[i])
            - static_cast<long double>(q[i]) * static_cast<long double>(step));
        sumOfSquares += e * e;
    }
    return PsnrOfEnergy(sumOfSquares, x.size());
}

void DctForward(std::span<const double> x, D1dou& out, int n)
{
    Fft& fft = FftFor(n);
    const int half = n / 2;
    D1dou even(static_cast<std::size_t>(half)), odd(static_cast<std::size_t>(half));
    for (int j = 0; j < half; ++j) {
        even[static_cast<std::size_t>(j)] = x[static_cast<std::size_t>(2 * j)];
        odd[static_cast<std::size_t>(j)] = x[static_cast<std::size_t>(2 * j + 1)];
    }
    double* re = fft.re();
    double* im = fft.im();
    for (int j = 0; j < half; ++j) {
        re[j] = even[static_cast<std::size_t>(j)];
        re[half + j] = odd[static_cast<std::size_t>(half - 1 - j)];
    }
    std::fill(im, im + n, 0.0);
    fft.Forward();
    out.assign(static_cast<std::size_t>(n), 0.0);
    for (int k = 0; k < n; ++k) {
        const Rotation r = ForwardRotation(k, n);
        re[k] = static_cast<double>(
            static_cast<long double>(re[k]) * r.c + static_cast<long double>(im[k]) * r.s);
        out[static_cast<std::size_t>(k)] = re[k];
    }
}

void DctInverse(std::span<const double> X, D1dou& out, int n)
{
    Fft& fft = FftFor(n);
    const int half = n / 2;
    double* re = fft.re();
    double* im = fft.im();
    for (int k = 0; k < n; ++k) {
        const Rotation r = InverseRotation(k, n);
        const long double coefficient = X[static_cast<std::size_t>(k)];
        re[k] = static_cast<double>(coefficient * r.c);
        im[k] = static_cast<double>(coefficient * r.s);
    }
    fft.Inverse();
    D1dou first(re, re + half), second(re + half, re + n);
    for (int h = 0; h < half; ++h) {
        re[2 * h] = first[static_cast<std::size_t>(h)];
        re[2 * h + 1] = second[static_cast<std::size_t>(half - 1 - h)];
    }
    out.assign(static_cast<std::size_t>(n), 0.0);
    for (int k = 0; k < n; ++k)
        out[static_cast<std::size_t>(k)] = static_cast<double>(re[k] / static_cast<long double>(n));
}

void QuantizeToPsnr(
    std::span<const double> x, D1Int& q, int targetPsnr, double& step, ProgressSink& gauge)
{
    const auto row = std::ranges::find(kRows, targetPsnr, &Row::target);
    if (row == kRows.end())
        throw std::invalid_argument("no table row for this target");
    const double increment = row->increment;

    // Read from the definition rather than the product's loop: the steps are s_p = 1 + p * d.
    // - When PSNR(1) is not above the target, the step is 1 - d and no pass is shown.
    // - Otherwise pass p evaluates s_p and shows 1 + (p + 1) * d on the gauge; the step is the
    //   first s_p whose PSNR is not above the target, or the first s_p beyond twice the largest
    //   |x| (a signal too quiet for the target: every index is 0 from there on).
    q.assign(x.size(), 0);
    gauge.SetProgress(0);
    gauge.SetMaxValue(row->GaugeMaximum());
    const auto above = [&](double s) { return targetPsnr < QuantizeAndMeasure(x, q, s); };
    double largest = 0;
    for (double v : x)
        largest = std::max(largest, std::fabs(v));
    if (!above(1.0)) {
        step = 1.0 - increment;
    } else {
        for (long double p = 0;; ++p) {
            const double s = static_cast<double>(1 + p * increment);
            gauge.SetProgress(static_cast<int>(RoundHalfEven(s + increment)));
            if (!above(s) || s > 2 * largest) {
                step = s;
                break;
            }
        }
    }
    for (std::size_t i = 0; i < x.size(); ++i)
        q[i] = Index(x[i], step);
    gauge.SetProgress(gauge.MaxValue());
}

RunArrays Run(
    std::span<const std::int32_t> samples, int blockSize, int targetPsnr, ProgressSink& gauge)
{
    RunArrays run;
    const std::size_t count = samples.size();
    const auto size = static_cast<std::size_t>(blockSize);
    run.BlockCount = static_cast<int>(
        RoundHalfEven(static_cast<long double>(count) / static_cast<long double>(blockSize)));
    gauge.SetMaxValue(run.BlockCount - 1);

    D1dou buffer(size), out;
    run.Coefficients.assign(count, 0.0);
    for (std::size_t b = 0; b < static_cast<std::size_t>(run.BlockCount); ++b) {
        for (std::size_t j = 0; j < size; ++j)
            buffer[j] = b * size + j < count ? samples[b * size + j] : 0.0;
        DctForward(buffer, out, blockSize);
        for (std::size_t k = 0; k < size && b * size + k < count; ++k)
            run.Coefficients[b * size + k] = out[k];
        gauge.SetProgress(static_cast<int>(b));
    }

    QuantizeToPsnr(run.Coefficients, run.QuantIndices, targetPsnr, run.QuantStep, gauge);
    for (std::int32_t index : run.QuantIndices)
        run.StoredIndices.push_back(NarrowTo16(index));
    for (std::int32_t index : run.QuantIndices)
        run.DequantCoefficients.push_back(
            static_cast<double>(static_cast<long double>(index) * run.QuantStep));

    run.RestoredSamples.assign(count, 0);
    gauge.SetMaxValue(run.BlockCount - 1);
    for (std::size_t b = 0; b < static_cast<std::size_t>(run.BlockCount); ++b) {
        for (std::size_t j = 0; j < size; ++j)
            buffer[j] = b * size + j < count ? run.DequantCoefficients[b * size + j] : 0.0;
        DctInverse(buffer, out, blockSize);
        gauge.SetProgress(static_cast<int>(b));
        for (std::size_t m = 0; m < size && b * size + m < count; ++m)
            run.RestoredSamples[b * size + m] = SaturateTo16(RoundHalfEven(out[m]));
    }
    return run;
}

} // namespace dctlab::reference
