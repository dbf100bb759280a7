// Reading a sweep's CSV back into cells, so that a saved sweep can be shown again as it was: the
// records, the sample rate and sizes the rate columns tell; every column itself is read by its
// entry of the column table.
#include "dctlab/error.h"
#include "dctlab/quality.h"
#include "dctlab/sweep_report.h"
#include "sweep/sweep_csv_row.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>
#include <unordered_map>

namespace dctlab {

namespace {

// Sizes beyond this are no file's: they would not survive the conversions to 64-bit integers.
constexpr double kMaxBytes = 9.0e18;

// Rates that recordings have; a rate the texts allow is taken from here first.
constexpr int kCommonRates[] = { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000,
    64000, 88200, 96000, 176400, 192000 };

// Half of the last written decimal of the rate columns: kbps has 3 decimals, bits 4.
constexpr double kKbpsHalfStep = 0.0005;
constexpr double kBitsHalfStep = 0.00005;

// A value with a fixed number of decimals, as the writer prints the columns read back here.
std::string Fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// The records of a CSV text one at a time: fields split at commas, quoted fields unquoted, lines
// ended by LF or CRLF.
class CsvRecords {
public:
    explicit CsvRecords(std::string_view text)
        : text_(text)
    {
        if (text_.starts_with("\xEF\xBB\xBF")) // a byte order mark a spreadsheet may add
            text_.remove_prefix(3);
    }

    // The next record's fields, false at the end of the text.
    bool Next(std::vector<std::string>& fields)
    {
        fields.clear();
        if (pos_ >= text_.size())
            return false;
        line_ = nextLine_;
        for (;;) {
            std::string field;
            const bool quoted = pos_ < text_.size() && text_[pos_] == '"';
            if (quoted)
                field = Quoted();
            else {
                const std::size_t end = std::min(text_.find_first_of(",\n", pos_), text_.size());
                field = text_.substr(pos_, end - pos_);
                pos_ = end;
            }
            const bool more = pos_ < text_.size() && text_[pos_] == ',';
            if (!more && !quoted && field.ends_with('\r'))
                field.pop_back(); // the CR of a CRLF line end
            fields.push_back(std::move(field));
            if (pos_ >= text_.size())
                return true;
            ++pos_;
            if (!more) {
                ++nextLine_;
                return true;
            }
        }
    }

    // The line the last record began on, counting from 1.
    std::size_t Line() const { return line_; }

private:
    // A quoted field from its opening quote; leaves pos_ at the comma or line end after it.
    std::string Quoted()
    {
        std::string field;
        ++pos_;
        for (;;) {
            if (pos_ >= text_.size())
                throw Error("line " + std::to_string(line_) + ": a quoted field is not closed");
            const char c = text_[pos_++];
            if (c == '"') {
                if (pos_ < text_.size() && text_[pos_] == '"') {
                    field += '"';
                    ++pos_;
                    continue;
                }
                break;
            }
            if (c == '\n')
                ++nextLine_;
            field += c;
        }
        if (pos_ < text_.size() && text_[pos_] == '\r' && pos_ + 1 < text_.size()
            && text_[pos_ + 1] == '\n')
            ++pos_;
        if (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '\n')
            throw Error("line " + std::to_string(nextLine_) + ": text after a closing quote");
        return field;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
    std::size_t nextLine_ = 1;
};

bool IsBlank(const std::vector<std::string>& fields)
{
    return fields.size() == 1 && fields[0].empty();
}

// The texts of one size's rate columns and the numbers they hold.
struct RateTexts {
    std::optional<std::string_view> kbpsText, bitsText;
    std::optional<double> kbps, bits;
};

RateTexts RatesOf(
    const detail::SweepCsvRow& row, const std::string& kbpsName, const std::string& bitsName)
{
    return { row.Text(kbpsName.c_str()), row.Text(bitsName.c_str()), row.Rate(kbpsName.c_str()),
        row.Rate(bitsName.c_str()) };
}

struct Interval {
    double lo, hi;
    bool Empty() const { return !(lo <= hi); }
    double Centre() const { return (lo + hi) / 2; }
    Interval Meet(const Interval& other) const
    {
        return { std::max(lo, other.lo), std::min(hi, other.hi) };
    }
};

// The sample rate the rate texts were printed with: rate = kbps * 1000 / bits. Every size with
// both texts bounds it; a common rate within all the bounds wins, else the whole number nearest
// their centre. Where the bounds disagree, the size with the most bits alone decides, snapped to a
// common rate within 0.2 %. 0 when no size has both texts.
int SampleRateOf(const std::vector<RateTexts>& sizes)
{
    std::optional<Interval> allowed;
    const RateTexts* widest = nullptr;
    for (const RateTexts& size : sizes) {
        if (!size.kbps || !size.bits || *size.bits <= kBitsHalfStep || *size.kbps <= 0)
            continue;
        // Widened by a hair, so that a text printed from a value on its rounding boundary still
        // admits the rate it was printed with.
        const Interval rate { (*size.kbps - kKbpsHalfStep) * 1000 / (*size.bits + kBitsHalfStep)
                * (1 - 1e-9),
            (*size.kbps + kKbpsHalfStep) * 1000 / (*size.bits - kBitsHalfStep) * (1 + 1e-9) };
        allowed = allowed ? allowed->Meet(rate) : rate;
        if (!widest || *size.bits > *widest->bits)
            widest = &size;
    }
    if (!allowed)
        return 0;
    const auto inRange
        = [](double rate) { return rate >= 1 && rate <= std::numeric_limits<int>::max(); };
    if (!allowed->Empty()) {
        std::optional<int> common;
        for (const int rate : kCommonRates)
            if (rate >= allowed->lo && rate <= allowed->hi
                && (!common
                    || std::abs(rate - allowed->Centre()) < std::abs(*common - allowed->Centre())))
                common = rate;
        if (common)
            return *common;
        const double centre = std::round(allowed->Centre());
        return inRange(centre) ? static_cast<int>(centre) : 0;
    }
    const double rate = std::round(*widest->kbps * 1000 / *widest->bits);
    for (const int common : kCommonRates)
        if (std::abs(rate - common) <= 0.002 * common)
            return common;
    return inRange(rate) ? static_cast<int>(rate) : 0;
}

// A size in bytes as its rate texts tell it: the whole number both texts allow, nearest their
// centre (one whose texts print back equal where a few neighbours offer one), or the bits text's
// centre when they allow none. Nothing without a usable text.
std::optional<std::int64_t> SizeOf(const RateTexts& texts, std::uint64_t samples, int sampleRate)
{
    if (samples == 0)
        return std::nullopt;
    const double n = static_cast<double>(samples);
    std::optional<Interval> byBits, byKbps;
    if (texts.bits)
        byBits = Interval { (*texts.bits - kBitsHalfStep) * n / 8,
            (*texts.bits + kBitsHalfStep) * n / 8 };
    if (texts.kbps && sampleRate > 0) {
        const double bytesPerKbps = 1000 * n / 8 / sampleRate;
        byKbps = Interval { (*texts.kbps - kKbpsHalfStep) * bytesPerKbps,
            (*texts.kbps + kKbpsHalfStep) * bytesPerKbps };
    }
    double centre = 0;
    std::optional<Interval> both;
    if (byBits && byKbps) {
        both = byBits->Meet(*byKbps);
        centre = both->Empty() ? byBits->Centre() : both->Centre();
    } else if (byBits) {
        centre = byBits->Centre();
    } else if (byKbps) {
        centre = byKbps->Centre();
    } else {
        return std::nullopt;
    }
    centre = std::max(0.0, centre);
    if (!(centre < kMaxBytes))
        return std::nullopt;
    const auto nearest = static_cast<std::int64_t>(std::llround(centre));
    if (!both || both->Empty())
        return nearest;
    // The texts' bounds are exact only up to the double rounding of the printed value: try the
    // nearest few whole numbers for one that prints back both texts.
    const auto printsBack = [&](std::int64_t bytes) {
        return bytes >= 0 && Fixed(BitsPerSample(bytes, samples), 4) == *texts.bitsText
            && Fixed(KilobitsPerSecond(bytes, samples, sampleRate), 3) == *texts.kbpsText;
    };
    for (const std::int64_t offset : { 0, 1, -1, 2, -2 })
        if (printsBack(nearest + offset))
            return nearest + offset;
    return nearest;
}

// The cell of one row: each column read by its entry of the table, in the table's order; then the
// sample rate and each size from the rate columns.
SweepCell CellOf(
    const detail::SweepCsvRow& row, std::map<std::string, std::size_t, std::less<>>& files)
{
    SweepCell cell;
    for (const SweepColumn& column : SweepColumnTable()) {
        if (column.required && !row.Text(column.name))
            row.Fail(column.name, "empty");
        column.read(row, column.name, cell);
    }
    cell.key.file = files.try_emplace(cell.file.native(), files.size()).first->second;

    const auto sizes = SweepSizeTable();
    std::vector<RateTexts> rates;
    for (const SweepSize& size : sizes)
        rates.push_back(RatesOf(row, size.kbpsName, size.bitsName));
    cell.sampleRate = SampleRateOf(rates);
    for (std::size_t i = 0; i < sizes.size(); ++i)
        sizes[i].restore(row, SizeOf(rates[i], cell.samples, cell.sampleRate), cell);
    return cell;
}

} // namespace

std::vector<SweepCell> ReadSweepCsv(std::string_view text)
{
    CsvRecords records(text);
    std::vector<std::string> fields;
    while (records.Next(fields) && IsBlank(fields)) { }
    if (fields.empty() || IsBlank(fields))
        throw Error("not a sweep CSV file: it is empty");

    std::unordered_map<std::string, std::size_t> columns;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (std::ranges::find(SweepColumns(), fields[i]) == SweepColumns().end())
            continue;
        if (!columns.emplace(fields[i], i).second)
            throw Error("not a sweep CSV file: the column " + fields[i] + " appears twice");
    }
    std::string missing;
    for (const SweepColumn& column : SweepColumnTable())
        if (column.required && !columns.contains(column.name))
            missing += (missing.empty() ? "" : ", ") + std::string(column.name);
    if (!missing.empty())
        throw Error("not a sweep CSV file: the first line lacks the column"
            + std::string(missing.find(',') == std::string::npos ? " " : "s ") + missing);
    const std::size_t width = fields.size();

    std::vector<SweepCell> cells;
    std::map<std::string, std::size_t, std::less<>> files;
    while (records.Next(fields)) {
        if (IsBlank(fields))
            continue;
        if (fields.size() != width)
            throw Error("line " + std::to_string(records.Line()) + ": "
                + std::to_string(fields.size()) + " fields where the first line has "
                + std::to_string(width));
        cells.push_back(CellOf(detail::SweepCsvRow(fields, columns, records.Line()), files));
    }
    return cells;
}

namespace detail {

std::string Shown(std::string_view text)
{
    constexpr std::size_t kLongest = 40;
    return "\"" + std::string(text.substr(0, kLongest)) + (text.size() > kLongest ? "...\"" : "\"");
}

void SweepCsvRow::Fail(const char* column, const std::string& why) const
{
    throw Error("line " + std::to_string(line_) + ", column " + column + ": " + why);
}

std::optional<double> SweepCsvRow::Entropy(const char* column) const
{
    const auto value = Real(column);
    if (value && !(*value >= 0 && *value <= 16))
        Fail(column, Shown(*Text(column)) + " is not an entropy of 0 to 16 bits");
    return value;
}

std::optional<std::int64_t> SweepCsvRow::Hundredths(const char* column) const
{
    const auto text = Text(column);
    if (!text)
        return std::nullopt;
    const std::size_t dot = std::min(text->find('.'), text->size());
    const std::string_view whole = text->substr(0, dot);
    const std::string_view decimals = dot < text->size() ? text->substr(dot + 1) : "";
    const auto digits = [](std::string_view s) {
        return std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
    };
    std::int64_t k = 0;
    const auto [end, error] = std::from_chars(whole.data(), whole.data() + whole.size(), k);
    const bool ok = !whole.empty() && digits(whole) && error == std::errc()
        && end == whole.data() + whole.size() && (dot == text->size() || !decimals.empty())
        && decimals.size() <= 2 && digits(decimals)
        && k <= std::numeric_limits<std::int64_t>::max() / 100 - 1;
    if (!ok)
        Fail(column, Shown(*text) + " is not a ratio");
    k *= 100;
    if (!decimals.empty())
        k += 10 * (decimals[0] - '0');
    if (decimals.size() == 2)
        k += decimals[1] - '0';
    return k;
}

std::optional<bool> SweepCsvRow::Flag(const char* column) const
{
    const auto text = Text(column);
    if (!text)
        return std::nullopt;
    if (*text != "true" && *text != "false")
        Fail(column, Shown(*text) + " is neither true nor false");
    return *text == "true";
}

std::optional<double> SweepCsvRow::Rate(const char* column) const
{
    const auto value = Real(column);
    if (value && !(*value >= 0 && *value < kMaxBytes))
        Fail(column, Shown(*Text(column)) + " is not a rate");
    return value;
}

} // namespace detail

} // namespace dctlab
