#include "dctlab/archive_check.h"

#include "common/interrupted_calls.h"
#include "dctlab/error.h"
#include "io/owned_descriptor.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace dctlab {

namespace {

constexpr std::size_t kPiece = std::size_t { 1 } << 16;

// The expected bytes, read in order: `next` fills the buffer with up to its size and returns how
// many bytes it gave (0 at the end); it throws Error when they cannot be read.
using ExpectedReader = std::function<std::size_t(std::uint8_t*, std::size_t)>;

// Why a check could not run: the archive, the file that could not be read when it is not the
// archive, and the cause.
[[noreturn]] void CannotCheck(
    const std::filesystem::path& archive, const std::filesystem::path& unread, int error)
{
    throw Error("cannot check " + archive.string() + ": "
        + (unread == archive ? "" : "cannot read " + unread.string() + ": ")
        + SystemErrorCause(error));
}

// The archive's bytes for libarchive, read through a descriptor of our own, so that a failure to
// read it (no descriptor left, an I/O error) is told apart from an archive that is damaged or in
// another format: only the former sets `error`.
struct ArchiveInput {
    int fd = -1;
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kPiece);
    int error = 0; // errno of the first failed call
};

la_ssize_t ReadArchive(struct archive* reader, void* data, const void** block)
{
    auto& in = *static_cast<ArchiveInput*>(data);
    const ssize_t got = detail::RetryInterrupted(
        [&] { return ::read(in.fd, in.buffer.data(), in.buffer.size()); });
    if (got < 0) {
        in.error = errno;
        archive_set_error(reader, in.error, "read failed");
        return ARCHIVE_FATAL;
    }
    *block = in.buffer.data();
    return got;
}

la_int64_t SeekArchive(struct archive* reader, void* data, la_int64_t offset, int whence)
{
    auto& in = *static_cast<ArchiveInput*>(data);
    const off_t at = ::lseek(in.fd, static_cast<off_t>(offset), whence);
    if (at < 0) {
        in.error = errno;
        archive_set_error(reader, in.error, "seek failed");
        return ARCHIVE_FATAL;
    }
    return at;
}

bool Holds(Archiver archiver, const std::filesystem::path& archive, const ExpectedReader& next,
    const std::function<bool()>& stopped)
{
    ArchiveInput in;
    // Not waiting on a pipe in the archive's place, which no slot's format can be anyway.
    const detail::OwnedDescriptor file(
        ::open(archive.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file.Valid())
        CannotCheck(archive, archive, errno);
    struct stat status { };
    if (::fstat(file.Get(), &status) != 0)
        CannotCheck(archive, archive, errno);
    if (!S_ISREG(status.st_mode))
        return false;
    in.fd = file.Get();
    std::unique_ptr<struct archive, decltype(&archive_read_free)> reader(
        archive_read_new(), archive_read_free);
    if (!reader)
        throw std::bad_alloc();
    // Each slot reads only its own format: a copy of the input, or a bzip2 stream in a 7z slot,
    // is not what that archiver promises to write.
    if (archiver == Archiver::Bzip) {
        archive_read_support_filter_bzip2(reader.get());
        archive_read_support_format_raw(reader.get());
    } else {
        archive_read_support_format_7zip(reader.get());
    }
    // A failure of libarchive is the archive's fault (false) unless reading it failed or memory
    // ran out: then the check could not run.
    const auto failed = [&]() -> bool {
        if (in.error != 0)
            CannotCheck(archive, archive, in.error);
        if (archive_errno(reader.get()) == ENOMEM)
            throw std::bad_alloc();
        return false;
    };
    archive_read_set_read_callback(reader.get(), ReadArchive);
    archive_read_set_seek_callback(reader.get(), SeekArchive);
    archive_read_set_callback_data(reader.get(), &in);
    if (archive_read_open1(reader.get()) != ARCHIVE_OK)
        return failed();
    // A warning here is about the entry's name (one the locale cannot show), not its data.
    archive_entry* entry = nullptr;
    const int header = archive_read_next_header(reader.get(), &entry);
    if (header != ARCHIVE_OK && header != ARCHIVE_WARN)
        return failed();
    // The raw reader takes any bytes as one entry; only a stream that went through the bzip2
    // filter is a bzip2 archive.
    if (archiver == Archiver::Bzip
        && (archive_filter_count(reader.get()) < 2
            || archive_filter_code(reader.get(), 0) != ARCHIVE_FILTER_BZIP2))
        return false;
    std::vector<std::uint8_t> chunk(kPiece), wanted(kPiece);
    std::size_t wantedSize = 0, wantedUsed = 0;
    for (;;) {
        // A piece at a time, so that a stop is seen within one piece's decompression.
        if (stopped && stopped())
            return false;
        const la_ssize_t got = archive_read_data(reader.get(), chunk.data(), chunk.size());
        if (got < 0)
            return failed();
        if (got == 0)
            break;
        for (std::size_t used = 0; used < static_cast<std::size_t>(got);) {
            if (wantedUsed == wantedSize) {
                wantedSize = next(wanted.data(), wanted.size());
                wantedUsed = 0;
                if (wantedSize == 0)
                    return false; // more in the archive than expected
            }
            const std::size_t n
                = std::min(static_cast<std::size_t>(got) - used, wantedSize - wantedUsed);
            if (!std::equal(chunk.begin() + static_cast<std::ptrdiff_t>(used),
                    chunk.begin() + static_cast<std::ptrdiff_t>(used + n),
                    wanted.begin() + static_cast<std::ptrdiff_t>(wantedUsed)))
                return false;
            used += n;
            wantedUsed += n;
        }
    }
    if (wantedUsed != wantedSize || next(wanted.data(), wanted.size()) != 0)
        return false; // less in the archive than expected
    // Exactly one entry, holding exactly the expected bytes.
    const int more = archive_read_next_header(reader.get(), &entry);
    return more == ARCHIVE_EOF || (more != ARCHIVE_OK && more != ARCHIVE_WARN && failed());
}

} // namespace

bool ArchiveHolds(
    Archiver archiver, const std::filesystem::path& archive, std::span<const std::uint8_t> expected)
{
    std::size_t given = 0;
    return Holds(archiver, archive,
        [&](std::uint8_t* buffer, std::size_t size) {
            const std::size_t n = std::min(size, expected.size() - given);
            std::copy_n(expected.begin() + static_cast<std::ptrdiff_t>(given), n, buffer);
            given += n;
            return n;
        },
        {});
}

bool ArchiveHoldsFile(Archiver archiver, const std::filesystem::path& archive,
    const std::filesystem::path& expected, const std::function<bool()>& stopped)
{
    const detail::OwnedDescriptor file(
        ::open(expected.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file.Valid())
        CannotCheck(archive, expected, errno);
    return Holds(
        archiver, archive,
        [&, fd = file.Get()](std::uint8_t* buffer, std::size_t size) {
            std::size_t filled = 0;
            while (filled < size) {
                const ssize_t got = detail::RetryInterrupted(
                    [&] { return ::read(fd, buffer + filled, size - filled); });
                if (got < 0)
                    CannotCheck(archive, expected, errno);
                if (got == 0)
                    break;
                filled += static_cast<std::size_t>(got);
            }
            return filled;
        },
        stopped);
}

} // namespace dctlab
