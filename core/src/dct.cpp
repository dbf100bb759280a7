#include "dctlab/dct.h"

#include "fft.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string>

namespace dctlab {

namespace {

// pi to the 64-bit mantissa of long double.
constexpr long double kPi = 3.141592653589793238462643383279502884L;

// The rotations of one block length. Every weight, cosine and sine is formed in extended
// precision and rounded to double once, exactly as a per-call evaluation would, so keeping
// them in a table changes no bit of any result.
struct Rotations {
    explicit Rotations(int n)
        : plan(detail::FftPlan::ForLength(n))
    {
        const auto count = static_cast<std::size_t>(n);
        forwardCos.resize(count);
        forwardSin.resize(count);
        inverseCos.resize(count);
        inverseSin.resize(count);
        const long double length = n;
        const auto forwardFirst = static_cast<double>(std::sqrt(1.0L / length));
        const auto forwardRest = static_cast<double>(std::sqrt(2.0L / length));
        const auto inverseFirst = static_cast<double>(std::sqrt(length));
        const auto inverseRest = static_cast<double>(std::sqrt(2.0L * length));
        for (int k = 0; k < n; ++k) {
            const long double theta = (static_cast<long double>(k) * kPi) / (2 * n);
            const long double cosine = std::cos(theta);
            const long double sine = std::sin(theta);
            const long double w = k == 0 ? forwardFirst : forwardRest;
            const long double wi = k == 0 ? inverseFirst : inverseRest;
            const auto i = static_cast<std::size_t>(k);
            forwardCos[i] = static_cast<double>(cosine * w);
            forwardSin[i] = static_cast<double>(sine * w);
            inverseCos[i] = static_cast<double>(cosine * wi);
            inverseSin[i] = static_cast<double>(sine * wi);
        }
    }
    const detail::FftPlan& plan;
    D1dou forwardCos, forwardSin, inverseCos, inverseSin;
};

const Rotations& RotationsFor(int n)
{
    static const Rotations r16(16), r64(64), r256(256), r1024(1024), r4096(4096);
    switch (n) {
    case 16:
        return r16;
    case 64:
        return r64;
    case 256:
        return r256;
    case 1024:
        return r1024;
    default:
        return r4096;
    }
}

void CheckArguments(std::span<const double> input, int n)
{
    if (!IsBlockSize(n))
        throw std::invalid_argument(
            "DCT block length must be 16, 64, 256, 1024 or 4096, not " + std::to_string(n));
    if (input.size() < static_cast<std::size_t>(n))
        throw std::invalid_argument("DCT input holds fewer values than the block length");
}

// Per-thread FFT buffers, one per block length.
detail::SplitBuffer& ThreadBuffer(int n)
{
    thread_local std::map<int, detail::SplitBuffer> buffers;
    auto it = buffers.find(n);
    if (it == buffers.end())
        it = buffers.emplace(n, detail::SplitBuffer(n)).first;
    return it->second;
}

} // namespace

bool IsBlockSize(int n)
{
    return std::ranges::find(kBlockSizes, n) != std::end(kBlockSizes);
}

void DctForward(std::span<const double> x, D1dou& out, int n)
{
    CheckArguments(x, n);
    const Rotations& rot = RotationsFor(n);
    detail::SplitBuffer& buffer = ThreadBuffer(n);
    double* re = buffer.re();
    double* im = buffer.im();
    const int half = n / 2;

    // Even-indexed samples ascending, then odd-indexed samples descending.
    for (int j = 0; j < half; ++j) {
        re[j] = x[static_cast<std::size_t>(2 * j)];
        re[n - 1 - j] = x[static_cast<std::size_t>(2 * j + 1)];
    }
    std::fill(im, im + n, 0.0);

    rot.plan.Forward(buffer);

    out.resize(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        const auto i = static_cast<std::size_t>(k);
        // Real part of the FFT output turned by e^(-i theta_k), weighted.
        out[i] = static_cast<double>(static_cast<long double>(re[k]) * rot.forwardCos[i]
            + static_cast<long double>(im[k]) * rot.forwardSin[i]);
    }
}

void DctInverse(std::span<const double> X, D1dou& out, int n)
{
    CheckArguments(X, n);
    const Rotations& rot = RotationsFor(n);
    detail::SplitBuffer& buffer = ThreadBuffer(n);
    double* re = buffer.re();
    double* im = buffer.im();
    const int half = n / 2;

    for (int k = 0; k < n; ++k) {
        const auto i = static_cast<std::size_t>(k);
        const long double coefficient = X[i];
        re[k] = static_cast<double>(coefficient * rot.inverseCos[i]);
        im[k] = static_cast<double>(coefficient * rot.inverseSin[i]);
    }

    rot.plan.Inverse(buffer);

    // First half of the real parts to the even positions ascending, second half to the odd
    // positions descending, each divided by n.
    out.resize(static_cast<std::size_t>(n));
    const long double length = n;
    for (int h = 0; h < half; ++h) {
        out[static_cast<std::size_t>(2 * h)] = static_cast<double>(re[h] / length);
        out[static_cast<std::size_t>(2 * h + 1)] = static_cast<double>(re[n - 1 - h] / length);
    }
}

} // namespace dctlab
