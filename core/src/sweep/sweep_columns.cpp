// The one table of a sweep's columns and the one table of its sizes (see sweep_report.h, "THE
// COLUMNS"): each entry says how its column is written, read back and meaned.
#include "dctlab/dct.h"
#include "dctlab/measures.h"
#include "dctlab/quality.h"
#include "dctlab/quantizer.h"
#include "dctlab/ratio.h"
#include "dctlab/sweep_report.h"
#include "sweep/sweep_csv_row.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace dctlab {

namespace {

using detail::SweepCsvRow;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- How values are written ------------------------------------------------------------------

// A value with a fixed number of decimals; infinities and NaN in words.
std::string DecimalText(double value, int decimals)
{
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    if (std::isnan(value))
        return "nan";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// A figure the quality and rate columns show: nothing when it is not finite (not measured), so
// that these columns never read "nan" or "inf".
std::optional<std::string> FiniteText(double value, int decimals)
{
    return std::isfinite(value) ? std::optional(DecimalText(value, decimals)) : std::nullopt;
}

// How a figure of a cell is written: every value (infinities and NaN in words), or only finite
// ones, so that a figure not measured (NaN) leaves its field empty.
enum class Shown { Always, Finite };

template <int decimals, Shown shown> std::optional<std::string> FigureText(double value)
{
    return shown == Shown::Always ? std::optional(DecimalText(value, decimals))
                                  : FiniteText(value, decimals);
}

std::optional<std::string> WholeText(double value)
{
    return std::to_string(static_cast<long long>(value));
}

// ---- Generic entries ---------------------------------------------------------------------------

template <auto field>
using MemberType = std::remove_cvref_t<decltype(std::declval<const SweepCell&>().*field)>;

template <double SweepCell::*field> std::optional<double> ValueOf(const SweepCell& cell)
{
    return cell.*field;
}

template <double SweepCell::*field, int decimals, Shown shown>
std::optional<std::string> FigureOfCell(const SweepCell& cell)
{
    return FigureText<decimals, shown>(cell.*field);
}

template <double SweepCell::*field, Shown shown>
void ReadFigure(const SweepCsvRow& row, const char* name, SweepCell& cell)
{
    cell.*field = row.Real(name).value_or(shown == Shown::Always ? 0 : kNaN);
}

// A figure the cell holds as a double member, written with `decimals` and meaned as `mean`; read
// back as written, a missing field as 0 (Shown::Always) or NaN, not measured (Shown::Finite).
template <double SweepCell::*field, int decimals, Shown shown>
constexpr SweepColumn Figure(const char* name, SweepMean mean)
{
    const bool meaned = mean != SweepMean::None;
    return { name, true, false, FigureOfCell<field, decimals, shown>, mean,
        meaned ? &ValueOf<field> : nullptr, meaned ? &FigureText<decimals, shown> : nullptr,
        ReadFigure<field, shown> };
}

template <auto field> std::optional<std::string> WholeOfCell(const SweepCell& cell)
{
    return std::to_string(cell.*field);
}

template <auto field> void ReadWhole(const SweepCsvRow& row, const char* name, SweepCell& cell)
{
    cell.*field = row.Whole<MemberType<field>>(name).value_or(0);
}

// A whole number the cell holds as a member; no mean; a missing field reads as 0.
template <auto field> constexpr SweepColumn Whole(const char* name)
{
    return { name, true, false, WholeOfCell<field>, SweepMean::None, nullptr, nullptr,
        ReadWhole<field> };
}

template <std::string SweepCell::*field>
std::optional<std::string> TextOfCell(const SweepCell& cell)
{
    return cell.*field;
}

template <std::string SweepCell::*field>
void ReadText(const SweepCsvRow& row, const char* name, SweepCell& cell)
{
    cell.*field = std::string(row.Text(name).value_or(""));
}

// A text the cell holds as a std::string member: a JSON string, read back as written (a missing
// field as empty), no mean.
template <std::string SweepCell::*field> constexpr SweepColumn Text(const char* name)
{
    return { name, false, false, TextOfCell<field>, SweepMean::None, nullptr, nullptr,
        ReadText<field> };
}

// ---- The archivers' and the coder's columns ----------------------------------------------------

// The run of `archiver` on a cell, when it ran and left an archive.
const SweepArchiverResult* ArchiverRan(const SweepCell& cell, Archiver archiver)
{
    const auto& result = cell.archivers[ArchiverIndex(archiver)];
    return result && result->ok ? &*result : nullptr;
}

std::optional<std::string> RatioText(std::int64_t hundredths)
{
    return HundredthsText(hundredths, ".");
}

std::optional<double> Ratio(std::int64_t hundredths)
{
    return static_cast<double>(hundredths) / 100;
}

template <Archiver archiver> std::optional<std::string> RatioOfCell(const SweepCell& cell)
{
    const SweepArchiverResult* run = ArchiverRan(cell, archiver);
    return run ? RatioText(run->ratioHundredths) : std::nullopt;
}

template <Archiver archiver> std::optional<double> RatioValue(const SweepCell& cell)
{
    const SweepArchiverResult* run = ArchiverRan(cell, archiver);
    return run ? Ratio(run->ratioHundredths) : std::nullopt;
}

// An archiver ran on the cell when its ratio is there: the other columns of it follow.
template <Archiver archiver>
void ReadRatio(const SweepCsvRow& row, const char* name, SweepCell& cell)
{
    const auto ratio = row.Hundredths(name);
    if (!ratio)
        return; // not run, or it failed
    SweepArchiverResult& run = cell.archivers[ArchiverIndex(archiver)].emplace();
    run.ok = true;
    run.ratioHundredths = *ratio;
}

template <Archiver archiver> std::optional<std::string> MillisecondsOfCell(const SweepCell& cell)
{
    const SweepArchiverResult* run = ArchiverRan(cell, archiver);
    return run ? std::optional(std::to_string(run->milliseconds)) : std::nullopt;
}

template <Archiver archiver>
void ReadMilliseconds(const SweepCsvRow& row, const char* name, SweepCell& cell)
{
    if (auto& run = cell.archivers[ArchiverIndex(archiver)])
        run->milliseconds = row.Whole<std::int64_t>(name).value_or(0);
}

template <Archiver archiver> constexpr SweepColumn ArchiverRatio(const char* name)
{
    return { name, true, false, RatioOfCell<archiver>, SweepMean::Geometric, RatioValue<archiver>,
        FigureText<2, Shown::Always>, ReadRatio<archiver> };
}

template <Archiver archiver> constexpr SweepColumn ArchiverMilliseconds(const char* name)
{
    return { name, true, false, MillisecondsOfCell<archiver>, SweepMean::None, nullptr, nullptr,
        ReadMilliseconds<archiver> };
}

// Whether the cell carries the coder's figures: every sweep's cells do, cells read back from
// results written before the coder existed do not (its file is never empty).
bool CoderRan(const SweepCell& c)
{
    return c.coder.bytes > 0;
}

// "true" when the coder's file decoded back to the indices and every archiver run on the cell
// left an archive that verified, "false" otherwise.
std::optional<std::string> VerifiedOfCell(const SweepCell& cell)
{
    bool verified = cell.coder.verified;
    for (const auto& r : cell.archivers)
        if (r)
            verified = verified && r->ok && r->verified;
    return verified ? "true" : "false";
}

// One flag for the coder and every archiver the row shows (read before it).
void ReadVerified(const SweepCsvRow& row, const char* name, SweepCell& cell)
{
    const bool verified = row.Flag(name).value_or(false);
    for (auto& run : cell.archivers)
        if (run)
            run->verified = verified;
    cell.coder.verified = verified;
}

// ---- The sizes and their rates -----------------------------------------------------------------

// The sizes beyond this are no file's: they would not survive the conversions to 64-bit integers.
constexpr double kMaxBytes = 9.0e18;

// A value with a fixed number of decimals, as the columns read back here are written.
std::string Fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// The size a ratio implies for a source of sourceBytes: sourceBytes / (k / 100), for a size
// without rate columns.
std::optional<std::int64_t> SizeOfRatio(std::int64_t sourceBytes, std::int64_t hundredths)
{
    if (hundredths <= 0)
        return std::nullopt;
    const long double bytes = static_cast<long double>(sourceBytes) * 100 / hundredths;
    return bytes < kMaxBytes ? std::optional(static_cast<std::int64_t>(std::llround(bytes)))
                             : std::nullopt;
}

std::optional<std::int64_t> EntropyBytesOfCell(const SweepCell& c)
{
    return EntropyBoundBytes(c.entropyBits, c.samples);
}

// The entropy within its text's rounding (6 decimals) whose ideal file has `boundBytes` bytes, so
// that the entropy's rate columns print back as saved; the text's value when there is none.
void RestoreEntropy(const SweepCsvRow& row, std::optional<std::int64_t> boundBytes, SweepCell& c)
{
    constexpr double kEntropyHalfStep = 0.0000005;
    const auto text = row.Text("entropy_bits");
    if (!boundBytes || !text || c.samples == 0
        || *boundBytes < static_cast<std::int64_t>(kHeaderSize)
        || EntropyBoundBytes(c.entropyBits, c.samples) == *boundBytes)
        return;
    // ceil(e * n / 8) = payload for e in ((payload - 1) * 8 / n, payload * 8 / n].
    const double n = static_cast<double>(c.samples);
    const auto payload = static_cast<double>(*boundBytes - static_cast<std::int64_t>(kHeaderSize));
    const double lo = std::max(c.entropyBits - kEntropyHalfStep, (payload - 1) * 8 / n);
    const double hi = std::min(c.entropyBits + kEntropyHalfStep, payload * 8 / n);
    if (!(lo <= hi))
        return;
    const double met = (lo + hi) / 2;
    if (met >= 0 && met <= 16 && Fixed(met, 6) == *text
        && EntropyBoundBytes(met, c.samples) == *boundBytes)
        c.entropyBits = met;
}

template <Archiver archiver> std::optional<std::int64_t> ArchiveBytesOfCell(const SweepCell& c)
{
    const SweepArchiverResult* run = ArchiverRan(c, archiver);
    return run ? std::optional(run->archiveBytes) : std::nullopt;
}

template <Archiver archiver>
void RestoreArchiveBytes(const SweepCsvRow&, std::optional<std::int64_t> bytes, SweepCell& c)
{
    if (auto& run = c.archivers[ArchiverIndex(archiver)])
        run->archiveBytes
            = (bytes ? bytes : SizeOfRatio(c.sourceBytes, run->ratioHundredths)).value_or(0);
}

std::optional<std::int64_t> CoderBytesOfCell(const SweepCell& c)
{
    return CoderRan(c) ? std::optional(static_cast<std::int64_t>(c.coder.bytes)) : std::nullopt;
}

void RestoreCoderBytes(const SweepCsvRow&, std::optional<std::int64_t> bytes, SweepCell& c)
{
    // The coder's file is never empty: a size that cannot be told is still a coder that ran.
    if (CoderRan(c))
        c.coder.bytes = static_cast<std::uint64_t>(std::max<std::int64_t>(
            1, (bytes ? bytes : SizeOfRatio(c.sourceBytes, c.coderRatioHundredths)).value_or(1)));
}

// The sizes a cell's rates are of.
constexpr SweepSize kSizes[] = {
    { "kbps_entropy", "bits_entropy", EntropyBytesOfCell, RestoreEntropy },
    { "kbps_rar", "bits_rar", ArchiveBytesOfCell<Archiver::Rar>,
        RestoreArchiveBytes<Archiver::Rar> },
    { "kbps_rk", "bits_rk", ArchiveBytesOfCell<Archiver::Rk>, RestoreArchiveBytes<Archiver::Rk> },
    { "kbps_bzip", "bits_bzip", ArchiveBytesOfCell<Archiver::Bzip>,
        RestoreArchiveBytes<Archiver::Bzip> },
    { "kbps_coder", "bits_coder", CoderBytesOfCell, RestoreCoderBytes },
};

template <std::size_t size> std::optional<double> KbpsValue(const SweepCell& c)
{
    const auto bytes = kSizes[size].ofCell(c);
    if (!bytes)
        return std::nullopt;
    const double kbps = KilobitsPerSecond(*bytes, c.samples, c.sampleRate);
    return std::isfinite(kbps) ? std::optional(kbps) : std::nullopt;
}

template <std::size_t size> std::optional<std::string> KbpsOfCell(const SweepCell& c)
{
    const auto bytes = kSizes[size].ofCell(c);
    return bytes ? FiniteText(KilobitsPerSecond(*bytes, c.samples, c.sampleRate), 3) : std::nullopt;
}

template <std::size_t size> std::optional<std::string> BitsOfCell(const SweepCell& c)
{
    const auto bytes = kSizes[size].ofCell(c);
    return bytes && c.sampleRate > 0 ? FiniteText(BitsPerSample(*bytes, c.samples), 4)
                                     : std::nullopt;
}

// The rates are checked here; the sizes are recovered from them once every column is read.
void ReadRate(const SweepCsvRow& row, const char* name, SweepCell&)
{
    row.Rate(name);
}

template <std::size_t... size>
constexpr std::array<SweepColumn, 2 * sizeof...(size)> RateColumns(std::index_sequence<size...>)
{
    return { SweepColumn { kSizes[size].kbpsName, true, false, KbpsOfCell<size>, SweepMean::Mean,
                 KbpsValue<size>, FigureText<3, Shown::Finite>, ReadRate }...,
        SweepColumn { kSizes[size].bitsName, true, false, BitsOfCell<size>, SweepMean::None,
            nullptr, nullptr, ReadRate }... };
}

// ---- The columns whose keys the reader checks --------------------------------------------------

std::string Listed(std::span<const int> values)
{
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i)
        text += (i == 0 ? "" : i + 1 == values.size() ? " or " : ", ") + std::to_string(values[i]);
    return text;
}

const std::vector<int>& Targets()
{
    static const std::vector<int> targets = [] {
        std::vector<int> list;
        for (const QuantTarget& t : QuantTargets())
            list.push_back(t.targetPsnr);
        return list;
    }();
    return targets;
}

// The most samples a row may claim: the source's size, 2 * samples + the header, and the
// entropy bound's size must fit in 64 bits.
constexpr std::uint64_t kMaxSamples
    = (static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) - kHeaderSize) / 2;

void ReadFile(const SweepCsvRow& row, const char* name, SweepCell& cell)
{
    cell.file = std::string(row.Text(name).value_or(""));
}

void ReadSamples(const SweepCsvRow& row, const char* name, SweepCell& cell)
{
    const auto samples = row.Whole<std::uint64_t>(name).value_or(0);
    if (samples > kMaxSamples)
        row.Fail(name, std::to_string(samples) + " is more than a file can hold");
    cell.samples = static_cast<std::size_t>(samples);
    // The CSV holds no data size: a source with an odd data part counted one byte more.
    cell.sourceBytes
        = 2 * static_cast<std::int64_t>(samples) + static_cast<std::int64_t>(kHeaderSize);
}

void ReadBlock(const SweepCsvRow& row, const char* name, SweepCell& cell)
{
    cell.key.block = row.Whole<int>(name).value_or(0);
    if (std::ranges::find(kBlockSizes, cell.key.block) == std::end(kBlockSizes))
        row.Fail(name,
            std::to_string(cell.key.block) + " is not a block length of " + Listed(kBlockSizes));
}

void ReadTarget(const SweepCsvRow& row, const char* name, SweepCell& cell)
{
    cell.key.targetPsnr = row.Whole<int>(name).value_or(0);
    if (std::ranges::find(Targets(), cell.key.targetPsnr) == Targets().end())
        row.Fail(
            name, std::to_string(cell.key.targetPsnr) + " is not a target of " + Listed(Targets()));
}

// A quantization step, with every digit a double holds.
std::optional<std::string> StepOfCell(const SweepCell& c)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", c.step);
    return text;
}

// An entropy in bits per value, 6 decimals, read back within 0 to 16 bits.
template <double SweepCell::*field, bool nanWhenMissing>
void ReadEntropy(const SweepCsvRow& row, const char* name, SweepCell& cell)
{
    // "nan" is what a cell without the figure writes (the per-band entropy of older results).
    cell.*field = nanWhenMissing && row.Text(name) == "nan"
        ? kNaN
        : row.Entropy(name).value_or(nanWhenMissing ? kNaN : 0);
}

// ---- The table ---------------------------------------------------------------------------------

constexpr SweepColumn kBaseColumns[] = {
    { "file", false, true, [](const SweepCell& c) { return std::optional(c.file.string()); },
        SweepMean::Files, nullptr,
        [](double files) {
            return std::optional(
                "mean of " + std::to_string(static_cast<std::size_t>(files)) + " files");
        },
        ReadFile },
    { "samples", true, true,
        [](const SweepCell& c) { return std::optional(std::to_string(c.samples)); },
        SweepMean::None, nullptr, nullptr, ReadSamples },
    { "block", true, true,
        [](const SweepCell& c) { return std::optional(std::to_string(c.key.block)); },
        SweepMean::Key,
        [](const SweepCell& c) { return std::optional(static_cast<double>(c.key.block)); },
        WholeText, ReadBlock },
    { "target_psnr", true, true,
        [](const SweepCell& c) { return std::optional(std::to_string(c.key.targetPsnr)); },
        SweepMean::Key,
        [](const SweepCell& c) { return std::optional(static_cast<double>(c.key.targetPsnr)); },
        WholeText, ReadTarget },
    { "step", true, false, StepOfCell, SweepMean::None, nullptr, nullptr,
        ReadFigure<&SweepCell::step, Shown::Always> },
    Whole<&SweepCell::passes>("passes"),
    Figure<&SweepCell::psnrDb, 4, Shown::Always>("psnr_db", SweepMean::MeanOfFinite),
    Figure<&SweepCell::snrDb, 4, Shown::Always>("snr_db", SweepMean::MeanOfFinite),
    { "entropy_bits", true, false, FigureOfCell<&SweepCell::entropyBits, 6, Shown::Always>,
        SweepMean::Mean, ValueOf<&SweepCell::entropyBits>, FigureText<6, Shown::Always>,
        ReadEntropy<&SweepCell::entropyBits, false> },
    { "ratio_entropy", true, false,
        [](const SweepCell& c) { return RatioText(c.entropyRatioHundredths); },
        SweepMean::Geometric, [](const SweepCell& c) { return Ratio(c.entropyRatioHundredths); },
        FigureText<2, Shown::Always>,
        [](const SweepCsvRow& row, const char* name, SweepCell& c) {
            c.entropyRatioHundredths = row.Hundredths(name).value_or(0);
        } },
    ArchiverRatio<Archiver::Rar>("ratio_rar"),
    ArchiverRatio<Archiver::Rk>("ratio_rk"),
    ArchiverRatio<Archiver::Bzip>("ratio_bzip"),
    ArchiverMilliseconds<Archiver::Rar>("ms_rar"),
    ArchiverMilliseconds<Archiver::Rk>("ms_rk"),
    ArchiverMilliseconds<Archiver::Bzip>("ms_bzip"),
    { "verified", true, false, VerifiedOfCell, SweepMean::None, nullptr, nullptr, ReadVerified },
    Whole<&SweepCell::stageMilliseconds>("stage_ms"),
    // The entropy with per-band statistics, then dctlab's coder of the indices.
    { "h_band_bits", true, false, FigureOfCell<&SweepCell::bandEntropyBits, 6, Shown::Always>,
        SweepMean::Mean, ValueOf<&SweepCell::bandEntropyBits>, FigureText<6, Shown::Always>,
        ReadEntropy<&SweepCell::bandEntropyBits, true> },
    { "ratio_coder", true, false,
        [](const SweepCell& c) {
            return CoderRan(c) ? RatioText(c.coderRatioHundredths) : std::nullopt;
        },
        SweepMean::Geometric,
        [](const SweepCell& c) {
            return CoderRan(c) ? Ratio(c.coderRatioHundredths) : std::nullopt;
        },
        FigureText<2, Shown::Always>,
        [](const SweepCsvRow& row, const char* name, SweepCell& c) {
            if (const auto ratio = row.Hundredths(name)) {
                c.coderRatioHundredths = *ratio;
                c.coder.bytes = 1; // it ran; its size comes from its rates (RestoreCoderBytes)
            }
        } },
    { "ms_coder", true, false,
        [](const SweepCell& c) {
            return CoderRan(c) ? std::optional(std::to_string(c.coder.milliseconds)) : std::nullopt;
        },
        SweepMean::None, nullptr, nullptr,
        [](const SweepCsvRow& row, const char* name, SweepCell& c) {
            if (CoderRan(c))
                c.coder.milliseconds = row.Whole<std::int64_t>(name).value_or(0);
        } },
    // The quality measures, on the restored samples as written.
    Figure<&SweepCell::segSnrDb, 4, Shown::Finite>("segsnr_db", SweepMean::MeanOfFinite),
    Figure<&SweepCell::lsdDb, 4, Shown::Finite>("lsd_db", SweepMean::MeanOfFinite),
    Figure<&SweepCell::segSnrP5Db, 4, Shown::Finite>("segsnr_p5_db", SweepMean::MeanOfFinite),
    Figure<&SweepCell::segSnrMinDb, 4, Shown::Finite>("segsnr_min_db", SweepMean::MeanOfFinite),
};

template <std::size_t n, std::size_t m>
constexpr std::array<SweepColumn, n + m> Joined(
    const SweepColumn (&a)[n], const std::array<SweepColumn, m>& b)
{
    std::array<SweepColumn, n + m> all {};
    for (std::size_t i = 0; i < n; ++i)
        all[i] = a[i];
    for (std::size_t i = 0; i < m; ++i)
        all[n + i] = b[i];
    return all;
}

constexpr auto kColumns
    = Joined(kBaseColumns, RateColumns(std::make_index_sequence<std::size(kSizes)>()));
static_assert(std::string_view(kColumns[kSweepFileColumn].name) == "file");

// No name twice: the CSV reader finds columns by name.
constexpr bool NamesOnce()
{
    for (std::size_t i = 0; i < kColumns.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (std::string_view(kColumns[i].name) == kColumns[j].name)
                return false;
    return true;
}
static_assert(NamesOnce());

} // namespace

std::span<const SweepSize> SweepSizeTable()
{
    return kSizes;
}

std::span<const SweepColumn> SweepColumnTable()
{
    return kColumns;
}

const std::vector<std::string>& SweepColumns()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const SweepColumn& column : kColumns)
            list.emplace_back(column.name);
        return list;
    }();
    return names;
}

std::optional<double> SweepMeanRow::Of(std::string_view column) const
{
    for (std::size_t i = 0; i < std::size(kColumns); ++i)
        if (column == kColumns[i].name)
            return i < values.size() ? values[i] : std::nullopt;
    throw std::invalid_argument("no sweep column is named " + std::string(column));
}

} // namespace dctlab
