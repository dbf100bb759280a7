/*
 * Writes output files so that readers see either the old target or the complete new one.
 * PendingFile gathers bytes in an unnamed O_TMPFILE file, or in a randomly named hidden file, in
 * the target's folder. Finish syncs it to disk, and Commit gives it the target's name with rename.
 * CommitPair commits two such files and keeps a hard link to the second target's previous file, so
 * it can be put back if the first commit fails. WriteNewFile instead creates its target directly
 * and exclusively.
 */
#include "output_file.h"

#include "dctlab/error.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace dctlab::detail {

namespace {

// Writes all of `bytes` to `fd`, or throws with the texts for `target`.
void WriteAll(int fd, std::span<const std::uint8_t> bytes, const std::filesystem::path& target)
{
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // write may take fewer bytes than asked, so the loop advances by what was written; EINTR
        // retries the same call.
        const ssize_t written = ::write(fd, p, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            ThrowIoError(errno, target);
        }
        if (written == 0)
            throw Error(kDiskFull);
        p += written;
        left -= static_cast<std::size_t>(written);
    }
}

std::filesystem::path FolderOf(const std::filesystem::path& target)
{
    // A bare file name has an empty parent, so the current folder is used, and the temporary file
    // always shares the target's folder, which rename needs.
    return target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
}

std::filesystem::path TemporaryName(const std::filesystem::path& target)
{
    // One generator per thread, seeded once, so threads naming temporary files at the same time
    // share no state.
    static thread_local std::mt19937 random { std::random_device {}() };
    char name[32];
    // Eight hex digits plus ".dctlab-" and ".tmp" make 20 characters, well within the 32-byte
    // buffer.
    std::snprintf(name, sizeof name, ".dctlab-%08x.tmp", static_cast<unsigned>(random()));
    return FolderOf(target) / name;
}

} // namespace

PendingFile::PendingFile(std::filesystem::path target)
    : target_(std::move(target))
{
    // The new file gets the mode any new file gets (0666 less the umask). linkat() can name an
    // O_TMPFILE file without privileges only through /proc/self/fd.
    if (::access("/proc/self/fd", X_OK) == 0) {
        // O_TMPFILE takes the folder's path and creates a file there with no name.
        fd_ = ::open(FolderOf(target_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            unnamed_ = true;
            return;
        }
        // EISDIR: a kernel older than O_TMPFILE; EOPNOTSUPP: a file system without it.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            ThrowIoError(errno, target_);
    }
    // O_EXCL fails with EEXIST on a name collision, which retries with a new random name; any
    // other error, or 100 collisions, is thrown.
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto name = TemporaryName(target_);
        fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd_ >= 0) {
            named_ = std::move(name);
            return;
        }
        if (errno != EEXIST)
            break;
    }
    ThrowIoError(errno, target_);
}

PendingFile::~PendingFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    // After a successful Commit, named_ is empty, so only an uncommitted temporary name is removed
    // here.
    if (!named_.empty())
        ::unlink(named_.c_str());
}

void PendingFile::Write(std::span<const std::uint8_t> bytes)
{
    WriteAll(fd_, bytes, target_);
}

void PendingFile::Finish()
{
    if (::fsync(fd_) != 0)
        ThrowIoError(errno, target_);
    finished_ = true;
}

void PendingFile::Commit()
{
    if (!finished_)
        Finish();
    // Checked before any link is made, so a folder at the target leaves no temporary name behind.
    RequireReplaceable(target_);
    if (unnamed_) {
        // rename() needs a name to move: the file gets one only for this moment.
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        for (int attempt = 0; attempt < 100 && named_.empty(); ++attempt) {
            auto name = TemporaryName(target_);
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                named_ = std::move(name);
            else if (errno != EEXIST)
                ThrowIoError(errno, target_);
        }
        if (named_.empty())
            ThrowIoError(EEXIST, target_);
    }
    // fd_ is cleared before close so the destructor cannot close the descriptor a second time,
    // even when close fails.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        ThrowIoError(errno, target_);
    if (::rename(named_.c_str(), target_.c_str()) != 0)
        ThrowIoError(errno, target_);
    // The temporary name is now the target's, so the destructor must not unlink it.
    named_.clear();
}

void CommitPair(PendingFile& first, PendingFile& second)
{
    // A second name for the previous file, to put it back with if need be.
    std::filesystem::path previous;
    for (int attempt = 0; attempt < 100 && previous.empty(); ++attempt) {
        auto name = TemporaryName(second.Target());
        // A hard link keeps the previous second file's content reachable after Commit replaces its
        // name.
        if (::link(second.Target().c_str(), name.c_str()) == 0)
            previous = std::move(name);
        else if (errno != EEXIST)
            break; // no previous file (or none that can be kept): nothing to put back
    }
    try {
        second.Commit();
    } catch (...) {
        if (!previous.empty())
            ::unlink(previous.c_str());
        throw;
    }
    try {
        first.Commit();
    } catch (...) {
        // Renaming the link back restores the previous file; with none, the new second file is
        // removed so neither target changed.
        if (!previous.empty())
            ::rename(previous.c_str(), second.Target().c_str());
        else
            ::unlink(second.Target().c_str());
        throw;
    }
    if (!previous.empty())
        ::unlink(previous.c_str());
}

void RequireReplaceable(const std::filesystem::path& target)
{
    struct stat status { };
    // lstat does not follow links, so only an actual folder at the target path is refused, not a
    // link to one.
    if (::lstat(target.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        ThrowIoError(EISDIR, target);
}

void WriteFileReplacing(const std::filesystem::path& target, std::span<const std::uint8_t> head,
    std::span<const std::uint8_t> body)
{
    PendingFile file(target);
    file.Write(head);
    file.Write(body);
    file.Commit();
}

void WriteNewFile(const std::filesystem::path& target, std::span<const std::uint8_t> head,
    std::span<const std::uint8_t> body)
{
    // O_EXCL refuses an existing path, so nothing is overwritten; the file is created with mode
    // 0600.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        ThrowIoError(errno, target);
    try {
        WriteAll(fd, head, target);
        WriteAll(fd, body, target);
    } catch (...) {
        ::close(fd);
        ::unlink(target.c_str());
        throw;
    }
    if (::close(fd) != 0) {
        // errno is saved because unlink may change it.
        const int error = errno;
        ::unlink(target.c_str());
        ThrowIoError(error, target);
    }
}

} // namespace dctlab::detail
