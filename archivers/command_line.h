// The command lines of the three archiver programs, parsed apart from the work they describe so
// that the parsing can be tested and fuzzed on its own. Each parser takes the arguments after the
// program name and throws UsageError for arguments the program does not accept.
#pragma once

#include <filesystem>
#include <span>
#include <vector>

namespace dctlab::archivers {

// rar a [-m0..5] [--] ARCHIVE INPUT... | rar t [--] ARCHIVE | rar x [--] ARCHIVE [FOLDER]
struct RarCommand {
    char verb = 'a';
    int method = 3; // the digit of -m
    std::vector<std::filesystem::path> files; // the archive, then the inputs or the folder
};
RarCommand ParseRarArguments(std::span<char* const> args);

// rk [-mx|-m1..5] [--] ARCHIVE INPUT... | rk -t [--] ARCHIVE | rk -x [--] ARCHIVE [FOLDER]
struct RkCommand {
    char mode = 'a'; // 'a' writes, 't' tests, 'x' extracts
    int setting = 0; // the digit of -m; 0 for -mx
    std::vector<std::filesystem::path> files; // the archive, then the inputs or the folder
};
RkCommand ParseRkArguments(std::span<char* const> args);

// bzip [-z|-d|-t] [-1..-9] [-f] [-k] [--] FILE..., options anywhere and joinable (-zk9)
struct BzipCommand {
    char mode = 'z';
    int blockSize = 9;
    bool force = false;
    std::vector<std::filesystem::path> files;
};
BzipCommand ParseBzipArguments(std::span<char* const> args);

} // namespace dctlab::archivers
