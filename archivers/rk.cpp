// rk: the strongest-context-modelling slot. 7z archives compressed with PPMd through libarchive.
#include "archive_tool.h"
#include "command_line.h"
#include "seven_zip.h"

#include <string>
#include <vector>

namespace {

using namespace dctlab::archivers;

constexpr std::string_view kSynopsis = R"(Usage: rk [-m<x|1..5>] [--] ARCHIVE INPUT...
       rk -t [--] ARCHIVE
       rk -x [--] ARCHIVE [FOLDER]
       rk --help
       rk --version
)";

constexpr std::string_view kHelp = R"(
Archives files in the 7z format with PPMd (libarchive): the context-modelling slot of dctlab.
7z, bsdtar and other 7z readers open the archive whatever its name.

          without -t or -x: write ARCHIVE holding each INPUT under its base name, replacing an
          existing ARCHIVE; the inputs are only read
  -t      test ARCHIVE: read every entry and check its CRC
  -x      test ARCHIVE, then extract it into FOLDER (default: the current folder; created if
          missing); existing files are never replaced, and entry names that would lead out of
          FOLDER are refused
  -mx     the strongest setting, the default
  -m1..5  settings from fastest to strongest. libarchive 3.6 runs PPMd with order 6 and 16 MiB
          of model memory at every setting, so for now they all give the same archive.
  --      ends the switches, for an ARCHIVE whose name begins with '-'

ARCHIVE is written under a temporary name and takes its name only when complete.
Nothing is printed on success.
Exit status: 0 on success, 1 on failure, 2 on bad usage.
)";

// libarchive's 7z "compression-level" for -m1 … -m5; -mx is 9.
constexpr int kLevel[] = { 9, 1, 3, 5, 7, 9 };

int Run(const RkCommand& command)
{
    // setting is 0 both for -mx and when no -m is given, so both select kLevel[0], which is 9; -m2
    // selects 3. -t and -x only read, so they never use the level.
    RunSevenZip(command.mode, command.files, SevenZipMethod::Ppmd, kLevel[command.setting]);
    // Failures leave RunSevenZip only as exceptions, which RunProgram turns into status 1 or 2, so
    // reaching this line means success.
    return kExitSuccess;
}

} // namespace

int main(int argc, char** argv)
{
    // This is set before parsing and work, because the UTF-8 check of entry names in AddEntry and
    // libarchive's conversion to UTF-16 both depend on LC_CTYPE.
    UseUtf8FileNames();
    return RunProgram("rk", kSynopsis, kHelp, argc, argv,
        [](std::span<char*> args) { return Run(ParseRkArguments(args)); });
}
