/*
 * Parses the command lines of rar, rk and bzip into their command structs, checking only syntax
 * and argument counts; nothing here touches the files named. The two 7z programs read switches up
 * to the first argument that is not one, or up to "--". They pass the rest to SevenZipFiles, which
 * makes each a path and checks the count the mode needs. bzip instead accepts options anywhere
 * among the files.
 */
#include "command_line.h"

#include "archive_tool.h"

#include <string>
#include <string_view>

namespace dctlab::archivers {

namespace {

// The file arguments of a 7z program from `first` on, checked against what `mode` needs:
// writing an archive and at least one input, testing one archive, extracting an archive and at
// most one folder. `spelled` is how the mode is written on the command line, for the messages.
std::vector<std::filesystem::path> SevenZipFiles(std::span<char* const> args, std::size_t first,
    char mode, std::string_view writeNeeds, std::string_view spelledTest,
    std::string_view spelledExtract)
{
    std::vector<std::filesystem::path> files;
    // PathArgument rejects an empty argument with a UsageError before any count is checked.
    for (std::size_t i = first; i < args.size(); ++i)
        files.push_back(PathArgument(args[i]));
    const std::size_t count = files.size();
    if (mode == 'a' && count < 2)
        throw UsageError(std::string(writeNeeds));
    if (mode == 't' && count != 1)
        throw UsageError(std::string(spelledTest) + " needs exactly one ARCHIVE");
    if (mode == 'x' && (count < 1 || count > 2))
        throw UsageError(std::string(spelledExtract) + " needs an ARCHIVE and at most one FOLDER");
    return files;
}

} // namespace

RarCommand ParseRarArguments(std::span<char* const> args)
{
    if (args.empty())
        throw UsageError("no command given");
    const std::string_view verb = args[0];
    if (verb != "a" && verb != "t" && verb != "x")
        throw UsageError("unknown command '" + std::string(verb) + "'");
    RarCommand command;
    command.verb = verb[0];
    std::size_t i = 1;
    for (; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--") {
            ++i;
            break;
        }
        // A lone "-" is too short to be a switch, so it starts the files, as does any argument not
        // beginning with '-'.
        if (arg.size() < 2 || arg[0] != '-')
            break;
        // -m0 to -m5 are accepted only with a; a repeated -m is allowed and the last one counts,
        // so "a -m1 -m4" gives method 4.
        if (command.verb == 'a' && arg.size() == 3 && arg[1] == 'm' && arg[2] >= '0'
            && arg[2] <= '5')
            command.method = arg[2] - '0';
        else
            throw UsageError("unknown switch '" + std::string(arg) + "'");
    }
    command.files = SevenZipFiles(
        args, i, command.verb, "a needs an ARCHIVE and at least one INPUT", "t", "x");
    return command;
}

RkCommand ParseRkArguments(std::span<char* const> args)
{
    RkCommand command;
    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg.size() < 2 || arg[0] != '-')
            break;
        // -t and -x are accepted only while the mode is still the default 'a', so "-t -x" or "-t
        // -t" fails as a repeated switch.
        if ((arg == "-t" || arg == "-x") && command.mode == 'a')
            command.mode = arg[1];
        else if (arg == "-mx")
            command.setting = 0;
        else if (arg.size() == 3 && arg[1] == 'm' && arg[2] >= '1' && arg[2] <= '5')
            command.setting = arg[2] - '0';
        else
            throw UsageError("unknown or repeated switch '" + std::string(arg) + "'");
    }
    command.files = SevenZipFiles(
        args, i, command.mode, "an ARCHIVE and at least one INPUT are needed", "-t", "-x");
    return command;
}

BzipCommand ParseBzipArguments(std::span<char* const> args)
{
    BzipCommand command;
    // This is kept apart from command.mode, which starts as 'z', so that -d followed by an
    // explicit -z is still caught as a conflict.
    char modeGiven = 0;
    bool options = true;
    for (const std::string_view arg : args) {
        if (options && arg == "--") {
            options = false;
            continue;
        }
        // After "--" every argument is a file, even one beginning with '-'.
        if (!options || arg.size() < 2 || arg[0] != '-') {
            command.files.push_back(PathArgument(arg));
            continue;
        }
        // The letters of one argument are handled in order: "-zk9" sets mode z, ignores k and sets
        // block size 9; a later digit replaces an earlier one.
        for (const char letter : arg.substr(1)) {
            if (letter == 'z' || letter == 'd' || letter == 't') {
                if (modeGiven != 0 && modeGiven != letter)
                    throw UsageError("-z, -d and -t exclude each other");
                modeGiven = command.mode = letter;
            } else if (letter >= '1' && letter <= '9') {
                command.blockSize = letter - '0';
            } else if (letter == 'f') {
                command.force = true;
            } else if (letter != 'k') {
                throw UsageError("unknown option '" + std::string(arg) + "'");
            }
        }
    }
    if (command.files.empty())
        throw UsageError("no FILE given");
    return command;
}

} // namespace dctlab::archivers
