/*
 * Shared plumbing for the archiver programs. RunProgram turns exceptions into messages and exit
 * statuses. InputFile opens and reads one regular file. OutputFile writes into a file that is
 * either unnamed or under a hidden temporary name until Commit() gives it the target's name.
 * System-call errors become Failure through ThrowSystemError, so a program body only lets them
 * propagate. An OutputFile must be fully written and then committed; its destructor removes
 * anything that never got its final name.
 */
#include "archive_tool.h"

#include "program_version.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <langinfo.h>
#include <new>
#include <sys/random.h>
#include <unistd.h>

namespace dctlab::archivers {

namespace {

std::filesystem::path FolderOf(const std::filesystem::path& target)
{
    // A bare name such as "a.7z" has no parent, so its folder is the current one; temporaries go
    // in that folder so that linkat() and rename() stay within one file system.
    return target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
}

// ".<name>.<16 hex digits>.tmp" beside `target`: hidden, and recognisable as ours. The name is
// cut to 200 bytes so that the whole stays within the 255 a file name may have.
std::filesystem::path TemporaryName(const std::filesystem::path& target)
{
    std::uint64_t random = 0;
    // If getrandom fails, the process id and time still make names differ between processes; a
    // collision within one process is absorbed by the callers' retries on EEXIST.
    if (getrandom(&random, sizeof random, 0) != sizeof random)
        random = static_cast<std::uint64_t>(getpid()) << 32
            ^ static_cast<std::uint64_t>(time(nullptr));
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(random));
    return FolderOf(target) / ("." + target.filename().string().substr(0, 200) + suffix);
}

} // namespace

void ThrowSystemError(const std::filesystem::path& path, int error)
{
    throw Failure(path.string() + ": " + std::strerror(error));
}

int RunProgram(const char* program, std::string_view synopsis, std::string_view help, int argc,
    char** argv, const std::function<int(std::span<char*> args)>& body)
{
    const std::span<char*> args(argv + 1, argv + argc);
    // Only a lone --help, -h or --version is recognised here; mixed with other arguments they
    // reach `body`, and each program's parser rejects them as unknown.
    if (args.size() == 1
        && (std::strcmp(args[0], "--help") == 0 || std::strcmp(args[0], "-h") == 0)) {
        std::fwrite(synopsis.data(), 1, synopsis.size(), stdout);
        std::fwrite(help.data(), 1, help.size(), stdout);
        // A failed flush, as on a closed or full stdout, turns printed help into status 1.
        return std::fflush(stdout) == 0 ? kExitSuccess : kExitFailure;
    }
    if (args.size() == 1 && std::strcmp(args[0], "--version") == 0) {
        std::printf("%s %s\n", program, kDctlabVersion);
        return std::fflush(stdout) == 0 ? kExitSuccess : kExitFailure;
    }
    try {
        return body(args);
    } catch (const UsageError& error) {
        ReportFailure(program, error.what());
        std::fprintf(stderr, "Try '%s --help' for more information.\n", program);
        return kExitUsage;
    } catch (const std::bad_alloc&) {
        ReportFailure(program, "out of memory");
    } catch (const std::exception& error) {
        ReportFailure(program, error.what());
    }
    return kExitFailure;
}

void ReportFailure(const char* program, const char* text)
{
    std::fprintf(stderr, "%s: %s\n", program, text);
}

std::filesystem::path PathArgument(std::string_view argument)
{
    if (argument.empty())
        throw UsageError("an empty file name was given");
    return std::filesystem::path(argument);
}

void UseUtf8FileNames()
{
    // setlocale(LC_CTYPE, "") adopts the environment's locale; it is kept only when its character
    // set is UTF-8, otherwise C.UTF-8 replaces it.
    if (std::setlocale(LC_CTYPE, "") != nullptr && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0)
        return;
    std::setlocale(LC_CTYPE, "C.UTF-8");
}

InputFile::InputFile(std::filesystem::path path)
    : path_(std::move(path))
{
    // O_NONBLOCK only so that opening a named pipe by mistake does not hang; it is refused below.
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0)
        ThrowSystemError(path_, errno);
    if (::fstat(fd_, &status_) != 0) {
        // errno is saved first because close() may overwrite it.
        const int error = errno;
        ::close(fd_);
        ThrowSystemError(path_, error);
    }
    // The descriptor just opened is tested, not the name, so the file checked is the file read.
    if (!S_ISREG(status_.st_mode)) {
        ::close(fd_);
        throw Failure(path_.string() + ": not a regular file");
    }
}

InputFile::~InputFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

InputFile::InputFile(InputFile&& other) noexcept
    : path_(std::move(other.path_))
    , status_(other.status_)
    , fd_(other.fd_)
{
    // Without this both objects would close one descriptor, as happens when a
    // std::vector<InputFile> grows and moves its elements.
    other.fd_ = -1;
}

std::size_t InputFile::Read(std::span<std::byte> buffer)
{
    std::size_t filled = 0;
    // read() may return fewer bytes than asked, so it is called again; a count short of
    // buffer.size() therefore means the end of the file.
    while (filled < buffer.size()) {
        const ssize_t got = ::read(fd_, buffer.data() + filled, buffer.size() - filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ThrowSystemError(path_, errno);
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    return filled;
}

bool InputFile::IsFile(const std::filesystem::path& other) const
{
    struct stat status { };
    return ::lstat(other.c_str(), &status) == 0 && status.st_dev == status_.st_dev
        && status.st_ino == status_.st_ino;
}

OutputFile::OutputFile(std::filesystem::path target, Temporary kind)
    : target_(std::move(target))
{
    // linkat() can name an O_TMPFILE file without privileges only through /proc/self/fd.
    if (kind == Temporary::UnnamedIfPossible && ::access("/proc/self/fd", X_OK) == 0) {
        // O_TMPFILE takes the folder, not a file name; mode 0666 is reduced by the umask.
        fd_ = ::open(FolderOf(target_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ >= 0)
            return;
        // EISDIR: a kernel older than O_TMPFILE; EOPNOTSUPP: a file system without it.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            ThrowSystemError(target_, errno);
    }
    // Up to 100 random names are tried. O_EXCL makes an existing name fail with EEXIST instead of
    // opening it; any other error ends the attempts, and after 100 collisions EEXIST is reported.
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto name = TemporaryName(target_);
        fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd_ >= 0) {
            // Only a name this object created is recorded, so the destructor never unlinks another
            // file.
            named_ = std::move(name);
            return;
        }
        if (errno != EEXIST)
            break;
    }
    ThrowSystemError(target_, errno);
}

OutputFile::~OutputFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!named_.empty())
        ::unlink(named_.c_str());
}

void OutputFile::Write(std::span<const std::byte> bytes)
{
    while (!bytes.empty()) {
        // write() may take only part of the bytes; the span moves past what was written and the
        // rest is written again.
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            ThrowSystemError(target_, errno);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

void OutputFile::Commit()
{
    // Flushing before naming means the target never names a file whose data is not on disk.
    if (::fsync(fd_) != 0)
        ThrowSystemError(target_, errno);
    if (unnamed()) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        // When `target` does not exist the file gets its name in one step, with no moment at
        // which a kill could leave a temporary name behind.
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno != EEXIST)
                ThrowSystemError(target_, errno);
            // linkat() never replaces a file: link under a temporary name, then rename over it.
            for (int attempt = 0; attempt < 100 && unnamed(); ++attempt) {
                auto name = TemporaryName(target_);
                if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW)
                    == 0)
                    named_ = std::move(name);
                else if (errno != EEXIST)
                    ThrowSystemError(target_, errno);
            }
            if (unnamed())
                ThrowSystemError(target_, EEXIST);
        }
    }
    // The name comes from the constructor or from the loop above. rename() replaces target in one
    // step, so readers see either the old file or the complete new one.
    if (!named_.empty()) {
        if (::rename(named_.c_str(), target_.c_str()) != 0)
            ThrowSystemError(target_, errno);
        named_.clear();
    }
    const int fd = fd_;
    // fd_ is reset before close(), so a failing close that throws does not make the destructor
    // close the descriptor again.
    fd_ = -1;
    if (::close(fd) != 0)
        ThrowSystemError(target_, errno);
}

} // namespace dctlab::archivers
