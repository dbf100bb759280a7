#include "dctlab/sweep_report.h"

#include "dctlab/display_name.h"
#include "dctlab/measures.h"
#include "dctlab/quality.h"

#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>
#include <string_view>
#include <tuple>
#include <utility>

namespace dctlab {

namespace {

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

// A quantization step, with every digit a double holds.
std::string StepText(double step)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", step);
    return text;
}

// Whether `text` is well-formed UTF-8 (no stray continuation bytes, overlong forms, surrogates
// or code points beyond U+10FFFF, and no sequence cut short at the end): Qt's decoder says so.
bool IsUtf8(std::string_view text)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded
        = decoder(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    return !decoder.hasError();
}

std::string HexBytes(std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        hex += kDigits[u >> 4];
        hex += kDigits[u & 15];
    }
    return hex;
}

// The run of `archiver` on a cell, when it ran and left an archive.
const SweepArchiverResult* ArchiverRan(const SweepCell& cell, Archiver archiver)
{
    const auto& result = cell.archivers[ArchiverIndex(archiver)];
    return result && result->ok ? &*result : nullptr;
}

template <Archiver archiver> std::optional<std::string> RatioOfCell(const SweepCell& cell)
{
    const SweepArchiverResult* run = ArchiverRan(cell, archiver);
    return run ? std::optional(HundredthsText(run->ratioHundredths, ".")) : std::nullopt;
}

template <Archiver archiver> std::optional<std::string> MillisecondsOfCell(const SweepCell& cell)
{
    const SweepArchiverResult* run = ArchiverRan(cell, archiver);
    return run ? std::optional(std::to_string(run->milliseconds)) : std::nullopt;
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

// A mean as the tables show it; nothing when some file lacks the value.
std::optional<std::string> MeanText(const std::optional<double>& value)
{
    return value ? std::optional(DecimalText(*value, 2)) : std::nullopt;
}

template <Archiver archiver> std::optional<std::string> RatioOfMeans(const SweepMeanRow& m)
{
    return MeanText(m.ratios[ArchiverIndex(archiver)]);
}

std::optional<std::string> Nothing(const SweepMeanRow&)
{
    return std::nullopt;
}

std::optional<std::int64_t> EntropyBytesOfCell(const SweepCell& c)
{
    return EntropyBoundBytes(c.entropyBits, c.samples);
}

template <Archiver archiver> std::optional<std::int64_t> ArchiveBytesOfCell(const SweepCell& c)
{
    const SweepArchiverResult* run = ArchiverRan(c, archiver);
    return run ? std::optional(run->archiveBytes) : std::nullopt;
}

// Whether the cell carries the coder's figures: every sweep's cells do, cells read back from
// results written before the coder existed do not (its file is never empty).
bool CoderRan(const SweepCell& c)
{
    return c.coder.bytes > 0;
}

std::optional<std::int64_t> CoderBytesOfCell(const SweepCell& c)
{
    return CoderRan(c) ? std::optional(static_cast<std::int64_t>(c.coder.bytes)) : std::nullopt;
}

// The sizes a cell's rates are of.
constexpr SweepSize kSizes[] = {
    { "kbps_entropy", "bits_entropy", EntropyBytesOfCell },
    { "kbps_rar", "bits_rar", ArchiveBytesOfCell<Archiver::Rar> },
    { "kbps_rk", "bits_rk", ArchiveBytesOfCell<Archiver::Rk> },
    { "kbps_bzip", "bits_bzip", ArchiveBytesOfCell<Archiver::Bzip> },
    { "kbps_coder", "bits_coder", CoderBytesOfCell },
};

// A figure the quality and rate columns show: nothing when it is not finite (not measured), so
// that these columns never read "nan" or "inf".
std::optional<std::string> FiniteText(double value, int decimals)
{
    return std::isfinite(value) ? std::optional(DecimalText(value, decimals)) : std::nullopt;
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

template <std::size_t size> std::optional<std::string> KbpsOfMeans(const SweepMeanRow& m)
{
    return size < m.kbps.size() && m.kbps[size] ? FiniteText(*m.kbps[size], 3) : std::nullopt;
}

template <std::size_t... size>
constexpr std::array<SweepColumn, 2 * sizeof...(size)> RateColumns(std::index_sequence<size...>)
{
    return { SweepColumn { kSizes[size].kbpsName, true, KbpsOfCell<size>, KbpsOfMeans<size> }...,
        SweepColumn { kSizes[size].bitsName, true, BitsOfCell<size>, Nothing }... };
}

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

// The columns: each name beside the only place that reads it.
constexpr SweepColumn kBaseColumns[] = {
    { "file", false, [](const SweepCell& c) { return std::optional(c.file.string()); },
        [](const SweepMeanRow& m) {
            return std::optional("mean of " + std::to_string(m.files) + " files");
        } },
    { "samples", true, [](const SweepCell& c) { return std::optional(std::to_string(c.samples)); },
        Nothing },
    { "block", true, [](const SweepCell& c) { return std::optional(std::to_string(c.key.block)); },
        [](const SweepMeanRow& m) { return std::optional(std::to_string(m.block)); } },
    { "target_psnr", true,
        [](const SweepCell& c) { return std::optional(std::to_string(c.key.targetPsnr)); },
        [](const SweepMeanRow& m) { return std::optional(std::to_string(m.targetPsnr)); } },
    { "step", true, [](const SweepCell& c) { return std::optional(StepText(c.step)); }, Nothing },
    { "passes", true, [](const SweepCell& c) { return std::optional(std::to_string(c.passes)); },
        Nothing },
    { "psnr_db", true, [](const SweepCell& c) { return std::optional(DecimalText(c.psnrDb, 4)); },
        [](const SweepMeanRow& m) { return std::optional(DecimalText(m.psnrDb, 4)); } },
    { "snr_db", true, [](const SweepCell& c) { return std::optional(DecimalText(c.snrDb, 4)); },
        [](const SweepMeanRow& m) { return std::optional(DecimalText(m.snrDb, 4)); } },
    { "entropy_bits", true,
        [](const SweepCell& c) { return std::optional(DecimalText(c.entropyBits, 6)); },
        [](const SweepMeanRow& m) { return std::optional(DecimalText(m.entropyBits, 6)); } },
    { "ratio_entropy", true,
        [](const SweepCell& c) {
            return std::optional(HundredthsText(c.entropyRatioHundredths, "."));
        },
        [](const SweepMeanRow& m) { return MeanText(m.entropyRatio); } },
    { "ratio_rar", true, RatioOfCell<Archiver::Rar>, RatioOfMeans<Archiver::Rar> },
    { "ratio_rk", true, RatioOfCell<Archiver::Rk>, RatioOfMeans<Archiver::Rk> },
    { "ratio_bzip", true, RatioOfCell<Archiver::Bzip>, RatioOfMeans<Archiver::Bzip> },
    { "ms_rar", true, MillisecondsOfCell<Archiver::Rar>, Nothing },
    { "ms_rk", true, MillisecondsOfCell<Archiver::Rk>, Nothing },
    { "ms_bzip", true, MillisecondsOfCell<Archiver::Bzip>, Nothing },
    { "verified", true, VerifiedOfCell, Nothing },
    { "stage_ms", true,
        [](const SweepCell& c) { return std::optional(std::to_string(c.stageMilliseconds)); },
        Nothing },
    // The entropy with per-band statistics, then dctlab's coder of the indices.
    { "h_band_bits", true,
        [](const SweepCell& c) { return std::optional(DecimalText(c.bandEntropyBits, 6)); },
        [](const SweepMeanRow& m) { return std::optional(DecimalText(m.bandEntropyBits, 6)); } },
    { "ratio_coder", true,
        [](const SweepCell& c) {
            return CoderRan(c) ? std::optional(HundredthsText(c.coderRatioHundredths, "."))
                               : std::nullopt;
        },
        [](const SweepMeanRow& m) { return MeanText(m.coderRatio); } },
    { "ms_coder", true,
        [](const SweepCell& c) {
            return CoderRan(c) ? std::optional(std::to_string(c.coder.milliseconds)) : std::nullopt;
        },
        Nothing },
    // The quality measures, on the restored samples as written.
    SweepColumn { "segsnr_db", true, [](const SweepCell& c) { return FiniteText(c.segSnrDb, 4); },
        [](const SweepMeanRow& m) { return FiniteText(m.segSnrDb, 4); } },
    SweepColumn { "lsd_db", true, [](const SweepCell& c) { return FiniteText(c.lsdDb, 4); },
        [](const SweepMeanRow& m) { return FiniteText(m.lsdDb, 4); } },
    SweepColumn { "segsnr_p5_db", true,
        [](const SweepCell& c) { return FiniteText(c.segSnrP5Db, 4); },
        [](const SweepMeanRow& m) { return FiniteText(m.segSnrP5Db, 4); } },
    SweepColumn { "segsnr_min_db", true,
        [](const SweepCell& c) { return FiniteText(c.segSnrMinDb, 4); },
        [](const SweepMeanRow& m) { return FiniteText(m.segSnrMinDb, 4); } },
};
constexpr auto kColumns
    = Joined(kBaseColumns, RateColumns(std::make_index_sequence<std::size(kSizes)>()));
static_assert(std::string_view(kColumns[kSweepFileColumn].name) == "file");

// A cell's columns in the table's order, with the file shown as `fileText`; nullopt for an
// empty column.
std::vector<std::optional<std::string>> CellValues(const SweepCell& cell, std::string fileText)
{
    std::vector<std::optional<std::string>> values;
    for (const SweepColumn& column : kColumns)
        values.push_back(column.ofCell(cell));
    values[kSweepFileColumn] = std::move(fileText);
    return values;
}

std::string CsvQuoted(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

bool IsFiniteNumber(const std::string& text)
{
    return text != "inf" && text != "-inf" && text != "nan";
}

double GeometricMean(const std::vector<double>& values)
{
    long double logs = 0;
    for (const double v : values)
        logs += std::log(static_cast<long double>(v));
    return static_cast<double>(std::exp(logs / static_cast<long double>(values.size())));
}

// The arithmetic mean of the finite values, in their order; the plain mean of them all when none
// is finite.
double MeanOfFinite(const std::vector<double>& values)
{
    double sum = 0;
    std::size_t count = 0;
    for (const double v : values)
        if (std::isfinite(v)) {
            sum += v;
            ++count;
        }
    if (count == 0) {
        for (const double v : values)
            sum += v;
        count = values.size();
    }
    return sum / static_cast<double>(count);
}

double MeanOf(const std::vector<double>& values)
{
    double sum = 0;
    for (const double v : values)
        sum += v;
    return sum / static_cast<double>(values.size());
}

void SortCells(std::vector<SweepCell>& cells)
{
    std::ranges::sort(cells, [](const SweepCell& a, const SweepCell& b) {
        return std::tuple(a.key.file, a.key.block, -a.key.targetPsnr)
            < std::tuple(b.key.file, b.key.block, -b.key.targetPsnr);
    });
}

// The last `count` parts of `file`'s path, or the path as given when it has no more parts.
std::string LastParts(const std::filesystem::path& file, std::size_t count)
{
    const std::vector<std::filesystem::path> parts(file.begin(), file.end());
    if (count >= parts.size())
        return file.string();
    std::filesystem::path tail;
    for (std::size_t i = parts.size() - count; i < parts.size(); ++i)
        tail /= parts[i];
    return tail.string();
}

// The name a table shows for each file of the cells (by the file's index in the request): its
// base name, or, where another file has the same base name, the fewest last parts of its path
// that no other file's shows.
std::map<std::size_t, std::string> TableNames(const std::vector<SweepCell>& cells)
{
    // Only files with the same base name can clash: each group is compared within itself, so a
    // corpus of distinct names costs one pass.
    std::map<std::string, std::map<std::size_t, std::filesystem::path>> byBaseName;
    for (const SweepCell& c : cells)
        byBaseName[c.file.filename().string()].emplace(c.key.file, c.file);
    std::map<std::size_t, std::string> names;
    for (const auto& [baseName, files] : byBaseName) {
        for (const auto& entry : files) {
            const std::size_t index = entry.first; // a plain name: lambdas below capture it
            const std::filesystem::path& file = entry.second;
            const auto parts = static_cast<std::size_t>(std::distance(file.begin(), file.end()));
            for (std::size_t count = 1;; ++count) {
                const std::string name
                    = count == 1 && files.size() == 1 ? baseName : LastParts(file, count);
                const bool shared = std::ranges::any_of(files, [&](const auto& other) {
                    return other.first != index && other.second != file
                        && LastParts(other.second, count) == name;
                });
                if (!shared || count >= parts) {
                    names[index] = name;
                    break;
                }
            }
        }
    }
    return names;
}

// A name made fit for a line of a table: control characters (a line break, a tab) become '?'.
std::string OneLine(std::string text)
{
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return text;
}

// The rows of a table: the header, the cells, then the means when there are several files.
std::vector<std::vector<std::string>> TableRows(std::vector<SweepCell> cells)
{
    SortCells(cells);
    const auto names = TableNames(cells);
    std::vector<std::vector<std::string>> rows { SweepColumns() };
    std::size_t files = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i == 0 || cells[i].key.file != cells[i - 1].key.file)
            ++files;
        std::vector<std::string> row;
        for (auto& value : CellValues(cells[i], OneLine(names.at(cells[i].key.file))))
            row.push_back(value.value_or(""));
        rows.push_back(std::move(row));
    }
    if (files > 1) {
        for (const SweepMeanRow& m : SweepMeans(cells)) {
            std::vector<std::string> row;
            for (const SweepColumn& column : kColumns)
                row.push_back(column.ofMeans(m).value_or(""));
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

// Display width of a UTF-8 text: its code points.
std::size_t Width(const std::string& text)
{
    return static_cast<std::size_t>(std::ranges::count_if(
        text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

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

std::vector<std::string> SweepRowTexts(const SweepCell& cell)
{
    std::vector<std::string> texts;
    for (auto& value : CellValues(cell, cell.file.string()))
        texts.push_back(value.value_or(""));
    return texts;
}

std::string SweepCsvHeader()
{
    std::string line;
    for (const auto& c : SweepColumns())
        line += (line.empty() ? "" : ",") + c;
    return line + "\n";
}

std::string SweepCsvRow(const SweepCell& cell)
{
    std::string line;
    bool first = true;
    for (const auto& value : CellValues(cell, cell.file.string())) {
        if (!first)
            line += ",";
        first = false;
        line += CsvQuoted(value.value_or(""));
    }
    return line + "\n";
}

std::string SweepJsonLine(const SweepCell& cell)
{
    const std::string& name = cell.file.native();
    const bool utf8 = IsUtf8(name);
    const auto values = CellValues(cell, utf8 ? name : DisplayName(cell.file));
    std::string line = "{";
    for (std::size_t i = 0; i < values.size(); ++i) {
        line += (i ? "," : "") + JsonString(kColumns[i].name) + ":";
        const auto& value = values[i];
        if (!value || (kColumns[i].bare && !IsFiniteNumber(*value)))
            line += "null";
        else if (kColumns[i].bare)
            line += *value;
        else
            line += JsonString(*value);
        // A name that is not UTF-8 is given exactly right after the form shown.
        if (i == kSweepFileColumn && !utf8)
            line += ",\"file_bytes\":\"" + HexBytes(name) + "\"";
    }
    return line + "}\n";
}

std::vector<SweepMeanRow> SweepMeans(const std::vector<SweepCell>& cells)
{
    struct Sums {
        std::size_t files = 0;
        std::vector<double> psnrs, snrs;
        double entropy = 0, bandEntropy = 0;
        std::vector<double> entropyRatios, coderRatios;
        std::array<std::vector<double>, 3> ratios;
        std::vector<double> segSnrs, segSnrP5s, segSnrMins, lsds;
        std::array<std::vector<double>, std::size(kSizes)> kbps;
    };
    std::map<std::pair<int, int>, Sums> byCell; // (block, -target)
    for (const SweepCell& c : cells) {
        Sums& s = byCell[{ c.key.block, -c.key.targetPsnr }];
        ++s.files;
        s.psnrs.push_back(c.psnrDb);
        s.snrs.push_back(c.snrDb);
        s.entropy += c.entropyBits;
        s.bandEntropy += c.bandEntropyBits;
        if (CoderRan(c))
            s.coderRatios.push_back(static_cast<double>(c.coderRatioHundredths) / 100);
        s.entropyRatios.push_back(static_cast<double>(c.entropyRatioHundredths) / 100);
        for (std::size_t a = 0; a < kArchivers.size(); ++a)
            if (c.archivers[a] && c.archivers[a]->ok)
                s.ratios[a].push_back(static_cast<double>(c.archivers[a]->ratioHundredths) / 100);
        s.segSnrs.push_back(c.segSnrDb);
        s.segSnrP5s.push_back(c.segSnrP5Db);
        s.segSnrMins.push_back(c.segSnrMinDb);
        s.lsds.push_back(c.lsdDb);
        for (std::size_t z = 0; z < std::size(kSizes); ++z)
            if (const auto bytes = kSizes[z].ofCell(c)) {
                const double kbps = KilobitsPerSecond(*bytes, c.samples, c.sampleRate);
                if (std::isfinite(kbps))
                    s.kbps[z].push_back(kbps);
            }
    }
    std::vector<SweepMeanRow> rows;
    for (const auto& [key, s] : byCell) {
        SweepMeanRow row;
        row.block = key.first;
        row.targetPsnr = -key.second;
        row.files = s.files;
        const auto n = static_cast<double>(s.files);
        row.psnrDb = MeanOfFinite(s.psnrs);
        row.snrDb = MeanOfFinite(s.snrs);
        row.entropyBits = s.entropy / n;
        row.entropyRatio = GeometricMean(s.entropyRatios);
        row.bandEntropyBits = s.bandEntropy / n;
        if (s.coderRatios.size() == s.files)
            row.coderRatio = GeometricMean(s.coderRatios);
        for (std::size_t a = 0; a < kArchivers.size(); ++a)
            if (s.ratios[a].size() == s.files)
                row.ratios[a] = GeometricMean(s.ratios[a]);
        row.segSnrDb = MeanOfFinite(s.segSnrs);
        row.segSnrP5Db = MeanOfFinite(s.segSnrP5s);
        row.segSnrMinDb = MeanOfFinite(s.segSnrMins);
        row.lsdDb = MeanOfFinite(s.lsds);
        for (const auto& rates : s.kbps)
            row.kbps.push_back(
                rates.size() == s.files ? std::optional(MeanOf(rates)) : std::nullopt);
        rows.push_back(row);
    }
    return rows;
}

std::string SweepTableText(std::vector<SweepCell> cells)
{
    const auto rows = TableRows(std::move(cells));
    std::vector<std::size_t> widths(SweepColumns().size(), 0);
    for (const auto& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], Width(row[i]));
    std::string text;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            const std::string pad(widths[i] - Width(row[i]), ' ');
            // The file name reads left-aligned, numbers right-aligned.
            line += (i ? "  " : "") + (i == 0 ? row[i] + pad : pad + row[i]);
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        text += line + "\n";
    }
    return text;
}

std::string SweepMarkdown(std::vector<SweepCell> cells)
{
    const auto rows = TableRows(std::move(cells));
    std::string text;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        std::string line = "|";
        for (const auto& value : rows[r]) {
            // A pipe would end the cell; a backslash before it would undo its escape.
            std::string escaped;
            for (const char c : value) {
                if (c == '|' || c == '\\')
                    escaped += '\\';
                escaped += c;
            }
            line += " " + escaped + " |";
        }
        text += line + "\n";
        if (r == 0) {
            std::string rule = "|---|";
            for (std::size_t i = 1; i < rows[r].size(); ++i)
                rule += "---:|";
            text += rule + "\n";
        }
    }
    return text;
}

} // namespace dctlab
