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

// Removes the temporary file unless it was renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path& target)
        : target_(target)
    {
        const auto folder
            = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
        // O_EXCL with a fresh random name rather than mkstemp: the file then gets the mode any
        // new file gets (0666 less the umask) without touching the process-wide umask.
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            char name[32];
            std::snprintf(name, sizeof name, ".dctlab-%08x.tmp", random());
            auto candidate = folder / name;
            fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0) {
                path_ = std::move(candidate);
                return;
            }
            if (errno != EEXIST)
                break;
        }
        ThrowIoError(errno, target);
    }
    ~TemporaryFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    void Write(std::span<const std::uint8_t> bytes) { WriteAll(fd_, bytes, target_); }

    void Commit()
    {
        if (::fsync(fd_) != 0)
            ThrowIoError(errno, target_);
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0)
            ThrowIoError(errno, target_);
        if (::rename(path_.c_str(), target_.c_str()) != 0)
            ThrowIoError(errno, target_);
        path_.clear();
    }

private:
    std::filesystem::path target_;
    std::filesystem::path path_;
    int fd_ = -1;
};

} // namespace

void WriteNewFile(const std::filesystem::path& target, std::span<const std::uint8_t> head,
    std::span<const std::uint8_t> body)
{
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        ThrowIoError(errno, target);
    try {
        WriteAll(fd, head, target);
        WriteAll(fd, body, target);
        if (::close(fd) != 0)
            ThrowIoError(errno, target);
    } catch (...) {
        ::close(fd);
        ::unlink(target.c_str());
        throw;
    }
}

void WriteFileReplacing(const std::filesystem::path& target, std::span<const std::uint8_t> head,
    std::span<const std::uint8_t> body)
{
    TemporaryFile file(target);
    file.Write(head);
    file.Write(body);
    file.Commit();
}

} // namespace dctlab::detail
