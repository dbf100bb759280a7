#include "dctlab/sweep_report.h"

#include "dctlab/display_name.h"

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

// A cell's columns in the table's order, with the file shown as `fileText`; nullopt for an
// empty column.
std::vector<std::optional<std::string>> CellValues(const SweepCell& cell, std::string fileText)
{
    std::vector<std::optional<std::string>> values;
    for (const SweepColumn& column : SweepColumnTable())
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

// A column's mean across the cells of one row of means, as its SweepMean says.
std::optional<double> ColumnMean(
    const SweepColumn& column, const std::vector<const SweepCell*>& cells)
{
    switch (column.mean) {
    case SweepMean::None:
        return std::nullopt;
    case SweepMean::Files:
        return static_cast<double>(cells.size());
    case SweepMean::Key:
        return column.valueOf(*cells.front());
    case SweepMean::Mean:
    case SweepMean::MeanOfFinite:
    case SweepMean::Geometric:
        break;
    }
    std::vector<double> values;
    for (const SweepCell* c : cells)
        if (const auto value = column.valueOf(*c))
            values.push_back(*value);
    if (values.size() != cells.size())
        return std::nullopt;
    return column.mean == SweepMean::Geometric ? GeometricMean(values)
        : column.mean == SweepMean::Mean       ? MeanOf(values)
                                               : MeanOfFinite(values);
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
        const auto columns = SweepColumnTable();
        for (const SweepMeanRow& m : SweepMeans(cells)) {
            std::vector<std::string> row;
            for (std::size_t c = 0; c < columns.size(); ++c) {
                const auto& mean = m.values[c];
                row.push_back(mean && columns[c].meanText ? columns[c].meanText(*mean).value_or("")
                                                          : std::string());
            }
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
    const auto columns = SweepColumnTable();
    std::string line = "{";
    for (std::size_t i = 0; i < values.size(); ++i) {
        line += (i ? "," : "") + JsonString(columns[i].name) + ":";
        const auto& value = values[i];
        if (!value || (columns[i].bare && !IsFiniteNumber(*value)))
            line += "null";
        else if (columns[i].bare)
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
    std::map<std::pair<int, int>, std::vector<const SweepCell*>> byCell; // (block, -target)
    for (const SweepCell& c : cells)
        byCell[{ c.key.block, -c.key.targetPsnr }].push_back(&c);
    const auto columns = SweepColumnTable();
    std::vector<SweepMeanRow> rows;
    for (const auto& [key, group] : byCell) {
        SweepMeanRow row;
        row.block = key.first;
        row.targetPsnr = -key.second;
        row.files = group.size();
        for (const SweepColumn& column : columns)
            row.values.push_back(ColumnMean(column, group));
        rows.push_back(std::move(row));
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
