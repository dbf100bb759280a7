// rar: the LZ77 dictionary slot. 7z archives compressed with LZMA2 through libarchive.
#include "archive_tool.h"
#include "command_line.h"
#include "seven_zip.h"

#include <string>
#include <vector>

namespace {

using namespace dctlab::archivers;

constexpr std::string_view kSynopsis = R"(Usage: rar a [-m<0..5>] [--] ARCHIVE INPUT...
       rar t [--] ARCHIVE
       rar x [--] ARCHIVE [FOLDER]
       rar --help
       rar --version
)";

constexpr std::string_view kHelp = R"(
Archives files in the 7z format with LZMA2 (libarchive): the LZ77 dictionary slot of dctlab.
7z, bsdtar and other 7z readers open the archive whatever its name.

  a       write ARCHIVE holding each INPUT under its base name, replacing an existing ARCHIVE;
          the inputs are only read
  t       test ARCHIVE: read every entry and check its CRC
  x       test ARCHIVE, then extract it into FOLDER (default: the current folder; created if
          missing); existing files are never replaced, and entry names that would lead out of
          FOLDER are refused
  -m0     store without compression
  -m1..5  LZMA2 at 7-Zip's fastest, fast, normal, maximum and ultra levels (presets 1, 3, 5, 7,
          9); -m3, normal, is the default
  --      ends the switches, for an ARCHIVE whose name begins with '-'

ARCHIVE is written under a temporary name and takes its name only when complete.
Nothing is printed on success.
Exit status: 0 on success, 1 on failure, 2 on bad usage.
)";

// LZMA2 presets for -m1 … -m5; -m0 stores.
constexpr int kLzmaPreset[] = { 0, 1, 3, 5, 7, 9 };

int Run(const RarCommand& command)
{
    // The parser keeps method within 0–5, so it indexes kLzmaPreset directly: -m3 gives preset 5.
    // For -m0, preset 0 is passed, but WriteSevenZip sets no level when storing; t and x ignore
    // both values.
    RunSevenZip(command.verb, command.files,
        command.method == 0 ? SevenZipMethod::Store : SevenZipMethod::Lzma2,
        kLzmaPreset[command.method]);
    // Failures leave RunSevenZip only as exceptions, which RunProgram turns into status 1 or 2, so
    // reaching this line means success.
    return kExitSuccess;
}

} // namespace

int main(int argc, char** argv)
{
    // This is set before any work, because AddEntry's UTF-8 test with mbstowcs() and libarchive's
    // name conversion both follow LC_CTYPE.
    UseUtf8FileNames();
    return RunProgram("rar", kSynopsis, kHelp, argc, argv,
        [](std::span<char*> args) { return Run(ParseRarArguments(args)); });
}
