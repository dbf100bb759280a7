// Writing sweep results as text: the command line prints them, the explorer exports them.
#pragma once

#include "dctlab/sweep.h"

#include <optional>
#include <string>
#include <vector>

namespace dctlab {

// Column names, shared by the CSV header and the JSON keys: file, samples, block, target_psnr,
// step, passes, psnr_db, snr_db, entropy_bits, ratio_entropy, ratio_rar, ratio_rk, ratio_bzip,
// ms_rar, ms_rk, ms_bzip, verified, stage_ms.
const std::vector<std::string>& SweepColumns();

// The texts of a cell's columns in SweepColumns' order, as the CSV row holds them unquoted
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

// Across the files of a sweep, for one (block, target): the arithmetic means of the PSNR, SNR
// and entropy, and the geometric mean of each ratio (empty when a file lacks it).
struct SweepMeanRow {
    int block = 0;
    int targetPsnr = 0;
    std::size_t files = 0;
    double psnrDb = 0;
    double snrDb = 0;
    double entropyBits = 0;
    std::optional<double> entropyRatio;
    std::array<std::optional<double>, 3> ratios; // by Archiver
};
std::vector<SweepMeanRow> SweepMeans(const std::vector<SweepCell>& cells);

// Every cell as an aligned text table or a Markdown table, sorted by file (in the request's
// order), block and target (highest first), followed, when the cells come from more than one
// file, by one row per (block, target) with the means across files. A file is shown by its
// base name, or, where two files share one, by the fewest last parts of its path that tell it
// apart; control characters in names show as '?'. Markdown escapes '|' and '\'.
std::string SweepTableText(std::vector<SweepCell> cells);
std::string SweepMarkdown(std::vector<SweepCell> cells);

} // namespace dctlab
