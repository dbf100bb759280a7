/*
 * Random-access reads of a byte range from memory or from an open regular file; both Read methods
 * fill exactly count bytes or throw, with the end-of-file text when the range passes the end.
 */
#include "byte_source.h"

#include "dctlab/error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dctlab::detail {

void MemorySource::Read(std::uint64_t offset, void* destination, std::size_t count) const
{
    // Written as two checks so that offset + count cannot overflow: either the offset lies past
    // the end, or more bytes are asked than remain after it.
    if (offset > bytes_.size() || count > bytes_.size() - offset)
        throw Error(kReadBeyondEndOfFile);
    if (count)
        std::memcpy(destination, bytes_.data() + offset, count);
}

FileSource::FileSource(const std::filesystem::path& path)
    : path_(path)
{
    // O_NONBLOCK so that a named pipe cannot keep the open waiting for a writer; anything but
    // a regular file is refused below, and reads of a regular file never see the flag.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0)
        ThrowIoError(errno, path);
    struct stat info { };
    if (::fstat(fd_, &info) != 0) {
        // errno is saved first, because close may change it.
        const int error = errno;
        ::close(fd_);
        ThrowIoError(error, path);
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(fd_);
        ThrowIoError(EISDIR, path);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd_);
        throw Error(kNotARegularFile);
    }
    // The size is fixed at open; a file that later grows or shrinks does not change this value.
    size_ = static_cast<std::uint64_t>(info.st_size);
}

FileSource::~FileSource()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void FileSource::Read(std::uint64_t offset, void* destination, std::size_t count) const
{
    auto* out = static_cast<char*>(destination);
    // pread may return fewer bytes than asked; the loop continues from where it stopped and
    // retries after an interruption.
    while (count > 0) {
        const ssize_t got = ::pread(fd_, out, count, static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ThrowIoError(errno, path_);
        }
        // Zero bytes means the file ended before the range did.
        if (got == 0)
            throw Error(kReadBeyondEndOfFile);
        out += got;
        offset += static_cast<std::uint64_t>(got);
        count -= static_cast<std::size_t>(got);
    }
}

} // namespace dctlab::detail
