// Writing sweep results as text: the command line prints them, the explorer exports them.
#pragma once

#include "dctlab/sweep.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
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
// The sizes in their order: the memoryless entropy's ideal file (EntropyBoundBytes), then each
// archive by ArchiverIndex (rar, rk, bzip).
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
// entropy_bits, ratio_entropy, ratio_rar, ratio_rk, ratio_bzip, ms_rar, ms_rk, ms_bzip,
// verified, stage_ms; then the quality measures segsnr_db, lsd_db, segsnr_p5_db, segsnr_min_db
// (empty when not measured) and the rates of SweepSizeTable's sizes, kbps_entropy, kbps_rar,
// kbps_rk, kbps_bzip, then bits_per_sample_entropy, ..._rar, ..._rk, ..._bzip (empty when the size
// was not measured or the header's sample rate is 0). The file column reads the path as given; each
// writer shows it its own way (see below), so it is always the first, kSweepFileColumn.
std::span<const SweepColumn> SweepColumnTable();
inline constexpr std::size_t kSweepFileColumn = 0;

// The columns' names, in SweepColumnTable's order.
const std::vector<std::string>& SweepColumns();

// The texts of a cell's columns in SweepColumnTable's order, as the CSV row holds them unquoted
// (empty for an empty column); the file as given.
std::vector<std::string> SweepRowTexts(const SweepCell& cell);

// The CSV header line and one row per cell (each ending in "\n"). Ratios are written as the
// report writes them with a "." separator; an archiver that was not run (or failed) leaves its
// columns empty; verified is "true" when every archiver run on the cell verified, empty when
// none ran. Infinite values are "inf". Fields with a comma, quote or line break are quoted.
std::string SweepCsvHeader();
std::string SweepCsvRow(const SweepCell& cell);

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
