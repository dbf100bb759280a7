// Sweep results as text: the command line prints them, the explorer exports them and reads a
// saved CSV back. One table of columns decides all of it (see "THE COLUMNS" below).
#pragma once

#include "dctlab/sweep.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dctlab {

namespace detail {
class SweepCsvRow; // one row of a CSV being read (core/src/sweep/sweep_csv_row.h)
} // namespace detail

// THE COLUMNS. Every column of a sweep's results is one entry of one table, SweepColumnTable()
// (core/src/sweep/sweep_columns.cpp), and that entry alone decides how the column is written
// (CSV, JSON, the text and Markdown tables, the explorer's table), read back from a CSV, and
// taken across files in the rows of means (and so on the chart). The sizes a cell's rates are
// of are entries of a second table beside it, SweepSizeTable(), whose entries give the rate
// columns.
//
// Adding a column or a measure is one entry, in the place it should have in every output:
// - a figure the cell holds as a double member: Figure<&SweepCell::x, decimals, shown>("x_db",
//   SweepMean::...) writes it with that many decimals, reads it back (a missing or empty field:
//   0, or NaN for Shown::Finite, which writes only finite values and so "not measured" as an
//   empty field), and gives its mean;
// - a whole number member: Whole<&SweepCell::x>("x");
// - a text member (a std::string: a transform's name, a source's format): Text<&SweepCell::x>("x"),
//   written as a JSON string, read back as it was written, no mean;
// - anything else: the entry's own functions, as SweepColumn lists them (the archivers' columns
//   and the coder's are examples);
// - a size in bytes (another coder's file): an entry of the size table; its kbps_ and bits_
//   columns, their means and the size's recovery from a CSV come with it.
// A new column goes after the existing ones (before the rate columns), so that these keep their
// places. The explorer words a column's header by its name (explorer/window_language.cpp). The CSV
// reader finds columns by name, so a CSV written before a column existed still reads (each of
// its fields counts as missing), and one written with more columns than this version knows reads
// without them.

// How the rows of means (SweepMeans) take a column across the files of one (block, target).
enum class SweepMean {
    None, // left empty
    Key, // the row's own value, the same in every cell of it (block, target_psnr)
    Files, // the number of files (the file column: "mean of N files")
    Mean, // the arithmetic mean; nothing when some file lacks the value
    // The arithmetic mean of the finite values (of them all when none is; nothing when some file
    // lacks the value): a file coded without loss has an infinite PSNR and SNR, which would make
    // the mean say nothing of the other files.
    MeanOfFinite,
    Geometric, // the geometric mean, for ratios; nothing when some file lacks the value
};

// One column of a sweep's results: its name (the CSV header's word and the JSON key), whether
// JSON writes its values bare (numbers, true and false) or as strings, whether a CSV without it
// is refused (a required column's field may not be empty either), how to write it from a cell
// (nothing: an empty field), how its means are taken (of valueOf's figures, written by meanText),
// and how to read it back from a CSV row into a cell.
// The reader calls `read` for every column in the table's order, also when the CSV lacks the
// column (every field of it then reads as missing), so that `read` sets the cell's value either
// way; it may use what the columns before it have read.
struct SweepColumn {
    const char* name;
    bool bare;
    bool required;
    std::optional<std::string> (*ofCell)(const SweepCell&);
    SweepMean mean;
    std::optional<double> (*valueOf)(const SweepCell&); // the figure means are of; null: none
    std::optional<std::string> (*meanText)(double); // null with SweepMean::None
    void (*read)(const detail::SweepCsvRow& row, const char* name, SweepCell& cell);
};

// The columns in their order: file, samples, block, target_psnr, step, passes, psnr_db, snr_db,
// entropy_bits (the memoryless entropy H0 of the indices), ratio_entropy, ratio_rar, ratio_rk,
// ratio_bzip, ms_rar, ms_rk, ms_bzip, verified, stage_ms, then h_band_bits (the entropy with
// per-band statistics), ratio_coder and ms_coder of dctlab's coder; then the quality measures
// segsnr_db, lsd_db, segsnr_p5_db, segsnr_min_db (empty when not measured) and the rates of
// SweepSizeTable's sizes, kbps_entropy, kbps_rar, kbps_rk, kbps_bzip, kbps_coder, then bits per
// sample of the same sizes, bits_entropy, bits_rar, bits_rk, bits_bzip, bits_coder (empty when
// the size was not measured or the header's sample rate is 0). The file column reads the path as
// given; each writer shows it its own way (see below), so it is always the first,
// kSweepFileColumn.
std::span<const SweepColumn> SweepColumnTable();
inline constexpr std::size_t kSweepFileColumn = 0;

// The columns' names, in SweepColumnTable's order.
const std::vector<std::string>& SweepColumns();

// A size the lab measures of a cell, in bytes, and the names of the columns that show it as a
// rate: kilobits per second (size * 8 / duration / 1000; meaned across files) and bits per
// sample (size * 8 / samples). `restore` gives a cell read back from a CSV its size in bytes as
// the rate columns tell it (`bytes`: nothing when they do not), after every column is read.
struct SweepSize {
    const char* kbpsName;
    const char* bitsName;
    std::optional<std::int64_t> (*ofCell)(const SweepCell&); // nullopt: not measured
    void (*restore)(const detail::SweepCsvRow& row, std::optional<std::int64_t> bytes, SweepCell&);
};
// The sizes in their order: the memoryless entropy's ideal file (EntropyBoundBytes), each
// archive by ArchiverIndex (rar, rk, bzip), then dctlab's coder's .dctz.
std::span<const SweepSize> SweepSizeTable();

// Across the files of a sweep, for one (block, target): each column's mean as its SweepMean says
// (the arithmetic means of the PSNR, SNR, entropies, quality measures and kbit/s, the geometric
// mean of each ratio). `files` counts every file of the (block, target). The table's rows of
// means and the rate-distortion chart's points both come from here.
struct SweepMeanRow {
    int block = 0;
    int targetPsnr = 0;
    std::size_t files = 0;
    std::vector<std::optional<double>> values; // by SweepColumnTable's order; nothing: no mean
    // The mean of the column named `column` (nothing when it has none). Throws
    // std::invalid_argument for a name that is no column.
    std::optional<double> Of(std::string_view column) const;
};
// One row per (block, target) of the cells, by block (ascending) and target (highest first).
std::vector<SweepMeanRow> SweepMeans(const std::vector<SweepCell>& cells);

// The texts of a cell's columns in SweepColumnTable's order, as the CSV row holds them unquoted
// (empty for an empty column); the file as given.
std::vector<std::string> SweepRowTexts(const SweepCell& cell);

// The CSV header line and one row per cell (each ending in "\n"). Ratios are written as the
// report writes them with a "." separator; an archiver that was not run (or failed) leaves its
// columns empty; verified is "true" when the coder's file and every archiver run on the cell
// verified. Infinite values are "inf". Fields with a comma, quote or line break are quoted.
std::string SweepCsvHeader();
std::string SweepCsvRow(const SweepCell& cell);

// The cells of a CSV that SweepCsvHeader and SweepCsvRow wrote, by this version or an older one
// with fewer columns, so that SweepCsvRow of each cell gives back its saved row.
// - Columns are found by their header names, in any order; unknown columns are ignored, a column
//   missing or left empty reads as not measured (quality and h_band_bits NaN, an archiver not
//   run, the coder absent, other figures 0). file, samples, block and target_psnr are required.
// - Fields are read as CsvQuoted writes them (commas, doubled quotes and line breaks inside
//   quotes); lines may end in CRLF, the last line break is optional and blank lines are skipped.
// - key.file numbers the files by first appearance; file is the path as written.
// - The CSV holds no byte sizes and no sample rate; they are recovered from the kbps_* and bits_*
//   texts (3 and 4 decimals): the rate from every size's pair (a common rate where the texts allow
//   one), each size as the integer that both of its texts allow, nearest their centre (the bits
//   text's centre when they disagree), or from the size's ratio when it has no rate columns. So
//   rates and sizes are exact to the CSV's precision, not to the byte; entropyBits is taken
//   within its text's rounding so that the entropy bound's size is the one its rates show.
//   sampleRate is 0 when no size has both rates. sourceBytes is 2 * samples + the 44-byte header
//   (a source with an odd data part counted one byte more when it was swept).
// - verified applies to the coder and to every archiver the row shows.
// Throws Error("not a sweep CSV file: ...") for an empty text or a first line without the
// required columns (naming the missing ones) or with a column twice; Error("line N, column C:
// ...") for a required field left empty, a bad number, ratio or true/false, an entropy outside 0
// to 16 bits, a block not in kBlockSizes or a target not among QuantTargets(); Error("line N:
// ...") for a row whose field count differs from the first line's or a quote left open. Any text
// is either read or refused; the memory taken grows in proportion to the text's size (a cell per
// row).
std::vector<SweepCell> ReadSweepCsv(std::string_view text);

// One JSON object on one line (ending in "\n"), with the columns' names as keys; empty columns
// and infinite values are null. A file name that is valid UTF-8 is the "file" string as given;
// one that is not is shown in "file" decoded for display (each bad byte as U+FFFD) and given
// exactly by an extra key "file_bytes" after it: the name's bytes as lowercase hexadecimal.
std::string SweepJsonLine(const SweepCell& cell);

// Every cell as an aligned text table or a Markdown table, sorted by file (in the request's
// order), block and target (highest first), followed, when the cells come from more than one
// file, by one row per (block, target) with the means across files. A file is shown by its
// base name, or, where two files share one, by the fewest last parts of its path that tell it
// apart; control characters in names show as '?'. Markdown escapes '|' and '\'.
std::string SweepTableText(std::vector<SweepCell> cells);
std::string SweepMarkdown(std::vector<SweepCell> cells);

} // namespace dctlab
