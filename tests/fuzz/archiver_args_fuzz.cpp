// libFuzzer target: the archiver programs' command lines. The input is split at NUL bytes into
// arguments; each parser must accept them as a command within its stated limits or refuse them
// with UsageError, and nothing else may happen.
#include "archive_tool.h"
#include "command_line.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace dctlab::archivers;

// Splits fuzz input into an argv-style array, passes it to three argument parsers in turn, and
// checks each parsed command against stated limits. Require aborts on any violated condition,
// which libFuzzer reports as a crash. Try runs one parser and its check, treating UsageError as an
// accepted refusal.
void Require(bool condition)
{
    if (!condition)
        std::abort();
}

template <typename Parse, typename Check>
void Try(Parse parse, std::vector<char*>& argv, Check check)
{
    try {
        // Any exception other than UsageError escapes the target, and libFuzzer reports it as a
        // failure.
        check(parse(std::span<char* const>(argv)));
    } catch (const UsageError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> args;
    std::string current;
    // Each NUL byte ends an argument, so "ab\0\0c" gives "ab", "", "c".
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    // The last piece is kept even when empty, so input ending in NUL adds an empty final argument,
    // while empty input gives none.
    if (size > 0)
        args.push_back(current);
    std::vector<char*> argv;
    // These pointers stay valid because args is not resized after this loop.
    for (auto& a : args)
        argv.push_back(a.data());

    Try(ParseRarArguments, argv, [](const RarCommand& c) {
        Require(c.verb == 'a' || c.verb == 't' || c.verb == 'x');
        Require(c.method >= 0 && c.method <= 5);
        Require(c.verb != 'a' || c.files.size() >= 2);
        Require(c.verb != 't' || c.files.size() == 1);
        Require(c.verb != 'x' || (c.files.size() >= 1 && c.files.size() <= 2));
    });
    Try(ParseRkArguments, argv, [](const RkCommand& c) {
        Require(c.mode == 'a' || c.mode == 't' || c.mode == 'x');
        Require(c.setting >= 0 && c.setting <= 5);
        Require(c.mode != 'a' || c.files.size() >= 2);
        Require(c.mode != 't' || c.files.size() == 1);
        Require(c.mode != 'x' || (c.files.size() >= 1 && c.files.size() <= 2));
    });
    Try(ParseBzipArguments, argv, [](const BzipCommand& c) {
        Require(c.mode == 'z' || c.mode == 'd' || c.mode == 't');
        Require(c.blockSize >= 1 && c.blockSize <= 9);
        Require(!c.files.empty());
        for (const auto& f : c.files)
            Require(!f.empty());
    });
    return 0;
}
