// rar: the LZ77 dictionary slot. 7z archives compressed with LZMA2 through libarchive.
#include "archive_tool.h"
#include "seven_zip.h"

#include <string>
#include <vector>

namespace {

using namespace dctlab::archivers;

constexpr std::string_view kSynopsis = R"(Usage: rar a [-m<0..5>] [--] ARCHIVE INPUT...
       rar t [--] ARCHIVE
       rar x [--] ARCHIVE [FOLDER]
       rar --help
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

struct Command {
    char verb = 'a';
    int method = 3; // the digit of -m
    std::vector<std::filesystem::path> files; // the archive, then the inputs or the folder
};

Command Parse(std::span<char*> args)
{
    if (args.empty())
        throw UsageError("no command given");
    const std::string_view verb = args[0];
    if (verb != "a" && verb != "t" && verb != "x")
        throw UsageError("unknown command '" + std::string(verb) + "'");
    Command command;
    command.verb = verb[0];
    std::size_t i = 1;
    for (; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg.size() < 2 || arg[0] != '-')
            break;
        if (command.verb == 'a' && arg.size() == 3 && arg[1] == 'm' && arg[2] >= '0'
            && arg[2] <= '5')
            command.method = arg[2] - '0';
        else
            throw UsageError("unknown switch '" + std::string(arg) + "'");
    }
    for (; i < args.size(); ++i)
        command.files.push_back(PathArgument(args[i]));

    const std::size_t count = command.files.size();
    if (command.verb == 'a' && count < 2)
        throw UsageError("a needs an ARCHIVE and at least one INPUT");
    if (command.verb == 't' && count != 1)
        throw UsageError("t needs exactly one ARCHIVE");
    if (command.verb == 'x' && (count < 1 || count > 2))
        throw UsageError("x needs an ARCHIVE and at most one FOLDER");
    return command;
}

int Run(const Command& command)
{
    const auto& archive = command.files.front();
    switch (command.verb) {
    case 'a':
        WriteSevenZip(archive, std::span(command.files).subspan(1),
            command.method == 0 ? SevenZipMethod::Store : SevenZipMethod::Lzma2,
            kLzmaPreset[command.method]);
        break;
    case 't':
        TestSevenZip(archive);
        break;
    case 'x':
        ExtractSevenZip(archive, command.files.size() > 1 ? command.files[1] : ".");
        break;
    }
    return kExitSuccess;
}

} // namespace

int main(int argc, char** argv)
{
    UseUtf8FileNames();
    return RunProgram("rar", kSynopsis, kHelp, argc, argv,
        [](std::span<char*> args) { return Run(Parse(args)); });
}
