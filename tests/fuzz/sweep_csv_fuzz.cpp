// libFuzzer target: reading a sweep CSV from arbitrary text must either give cells, no more rows
// than the text has lines, that the writer can print again, or refuse the text with an Error;
// nothing else may happen.
#include "dctlab/error.h"
#include "dctlab/sweep_report.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const auto cells = dctlab::ReadSweepCsv(text);
        if (cells.size() > static_cast<std::size_t>(std::ranges::count(text, '\n')))
            std::abort();
        for (const dctlab::SweepCell& cell : cells) {
            dctlab::SweepCsvRow(cell);
            dctlab::SweepJsonLine(cell);
        }
        if (!cells.empty())
            dctlab::SweepTableText(cells);
    } catch (const dctlab::Error&) {
    }
    return 0;
}
