// What the three archiver programs share: their exit statuses, their two kinds of failure, the
// frame of their main function, an input file read in chunks and an output file that appears
// under its name only when it is complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace dctlab::archivers {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// A failure of the work itself (a missing file, an I/O error, a damaged archive). what() is the
// one-line text printed after the program's name.
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Arguments the program does not accept. what() says what is wrong; the usage text follows it.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws Failure("<path>: <strerror(error)>").
[[noreturn]] void ThrowSystemError(const std::filesystem::path& path, int error);

// The frame of main(). With --help or -h as the only argument, prints `synopsis` and `help` on
// stdout; with --version, "<program> <version>"; either returns kExitSuccess (kExitFailure when
// stdout cannot take it). Otherwise calls `body` with the arguments after the program name and
// returns what it returns; for an exception it prints "<program>: <text>" on stderr and returns
// kExitUsage (with a line pointing to --help after the text) for a UsageError, kExitFailure for
// anything else.
int RunProgram(const char* program, std::string_view synopsis, std::string_view help, int argc,
    char** argv, const std::function<int(std::span<char*> args)>& body);

// Prints "<program>: <text>" on stderr, for a program that goes on after a failure.
void ReportFailure(const char* program, const char* text);

// A file name given as an argument; throws UsageError for an empty one.
std::filesystem::path PathArgument(std::string_view argument);

// Makes the character set of LC_CTYPE UTF-8 (the environment's locale when it is UTF-8, else
// C.UTF-8), so that libarchive converts file names between the archive's UTF-16 and the UTF-8
// that Linux file names are in practice, whatever locale the caller left set.
void UseUtf8FileNames();

// A regular file opened for reading. Throws Failure when it cannot be opened or is not a regular
// file (a folder, a device, a pipe).
class InputFile {
public:
    explicit InputFile(std::filesystem::path path);
    ~InputFile();
    InputFile(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    InputFile& operator=(InputFile&&) = delete;

    const std::filesystem::path& path() const { return path_; }
    const struct stat& status() const { return status_; }
    std::uint64_t size() const { return static_cast<std::uint64_t>(status_.st_size); }
    // The descriptor to read from (for libraries that take one).
    int descriptor() const { return fd_; }

    // Fills `buffer` as far as the file allows; returns the byte count, 0 at the end.
    std::size_t Read(std::span<std::byte> buffer);

    // True when `other` names this very file (same device and inode; a symbolic link named
    // `other` is not followed).
    bool IsFile(const std::filesystem::path& other) const;

private:
    std::filesystem::path path_;
    struct stat status_ { };
    int fd_ = -1;
};

// A new file that takes the name `target` only when Commit() succeeds, replacing any file of
// that name then; until then `target` keeps its previous state. Destroyed without Commit(), it
// leaves nothing behind.
//
// It is first an unnamed file in the folder of `target` (Linux O_TMPFILE), which the kernel
// removes with the last descriptor, so even SIGKILL leaves nothing; Commit() gives it a name
// with linkat(). Where the file system or the kernel lacks O_TMPFILE, or /proc is not mounted,
// it is a named temporary ".<target name>.<random>.tmp" beside `target`, removed on failure but
// left behind by SIGKILL.
class OutputFile {
public:
    enum class Temporary { UnnamedIfPossible, Named };

    explicit OutputFile(
        std::filesystem::path target, Temporary kind = Temporary::UnnamedIfPossible);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // True while the file has no name at all.
    bool unnamed() const { return named_.empty(); }

    void Write(std::span<const std::byte> bytes);
    // Flushes the file to disk and gives it the name `target`.
    void Commit();

private:
    std::filesystem::path target_;
    std::filesystem::path named_; // the temporary name, empty while the file is unnamed
    int fd_ = -1;
};

} // namespace dctlab::archivers
