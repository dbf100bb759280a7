// Writing sweep results as text: the command line prints them, the explorer exports them.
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

// A size the lab measures of a cell, in bytes, and the names of the columns that show it as a
// rate: kilobits per second (size * 8 / duration / 1000) and bits per sample (size * 8 /
// samples). Every rate column and its mean come from SweepSizeTable, so a new size is one row
// there.
struct SweepSize {
    const char* kbpsName;
    const char* bitsName;
    std::optional<std::int64_t> (*ofCell)(const SweepCell&); // nullopt: not measured
};
// The sizes in their order: the memoryless entropy's ideal file (EntropyBoundBytes), each
// archive by ArchiverIndex (rar, rk, bzip), then dctlab's coder's .dctz.
std::span<const SweepSize> SweepSizeTable();

// Across the files of a sweep, for one (block, target): the arithmetic means of the PSNR, SNR,
// entropy, quality measures and rates, and the geometric mean of each ratio (a ratio or rate is
// empty when a file lacks it). The mean of a dB figure is taken over the files where that figure is
// finite: a cell coded without loss has an infinite PSNR and SNR, which would make the mean say
// nothing of the other files. Where no file's figure is finite, the mean is the plain mean of them
// all (+infinity when every file was coded without loss). `files` counts every file of the (block,
// target). The table's rows of means and the rate-distortion chart's points both come from here.
struct SweepMeanRow {
    int block = 0;
    int targetPsnr = 0;
    std::size_t files = 0;
    double psnrDb = 0;
    double snrDb = 0;
    double entropyBits = 0;
    std::optional<double> entropyRatio;
    std::array<std::optional<double>, kArchivers.size()> ratios; // by ArchiverIndex
    double segSnrDb = 0;
    double segSnrP5Db = 0;
    double segSnrMinDb = 0;
    double lsdDb = 0;
    std::vector<std::optional<double>> kbps; // by SweepSizeTable's order
    double bandEntropyBits = 0;
    std::optional<double> coderRatio; // dctlab's coder of the indices
};
// One row per (block, target) of the cells, by block (ascending) and target (highest first).
std::vector<SweepMeanRow> SweepMeans(const std::vector<SweepCell>& cells);

// One column of a sweep's results, as the CSV, JSON and Markdown writers, the text table and the
// explorer's table show it: its name (the CSV header's word and the JSON key), whether JSON
// writes its values bare (numbers, true and false) or as strings, and how to read it from a cell
// and from a row of means (nullopt: an empty column).
struct SweepColumn {
    const char* name;
    bool bare;
    std::optional<std::string> (*ofCell)(const SweepCell&);
    std::optional<std::string> (*ofMeans)(const SweepMeanRow&);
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
