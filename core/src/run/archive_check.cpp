#include "dctlab/archive_check.h"

#include "common/interrupted_calls.h"
#include "io/owned_descriptor.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace dctlab {

namespace {

constexpr std::size_t kPiece = std::size_t { 1 } << 16;

// The expected bytes, read in order: `next` fills the buffer with up to its size and returns how
// many bytes it gave (0 at the end), or -1 when they cannot be read.
using ExpectedReader = std::function<std::ptrdiff_t(std::uint8_t*, std::size_t)>;

bool Holds(Archiver archiver, const std::filesystem::path& archive, const ExpectedReader& next,
    const std::function<bool()>& stopped)
{
    std::unique_ptr<struct archive, decltype(&archive_read_free)> reader(
        archive_read_new(), archive_read_free);
    // Each slot reads only its own format: a copy of the input, or a bzip2 stream in a 7z slot,
    // is not what that archiver promises to write.
    if (archiver == Archiver::Bzip) {
        archive_read_support_filter_bzip2(reader.get());
        archive_read_support_format_raw(reader.get());
    } else {
        archive_read_support_format_7zip(reader.get());
    }
    if (archive_read_open_filename(reader.get(), archive.c_str(), kPiece) != ARCHIVE_OK)
        return false;
    // A warning here is about the entry's name (one the locale cannot show), not its data.
    archive_entry* entry = nullptr;
    const int header = archive_read_next_header(reader.get(), &entry);
    if (header != ARCHIVE_OK && header != ARCHIVE_WARN)
        return false;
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
            return false;
        if (got == 0)
            break;
        for (std::size_t used = 0; used < static_cast<std::size_t>(got);) {
            if (wantedUsed == wantedSize) {
                const std::ptrdiff_t read = next(wanted.data(), wanted.size());
                if (read <= 0)
                    return false; // more in the archive than expected, or unreadable
                wantedSize = static_cast<std::size_t>(read);
                wantedUsed = 0;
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
    // Exactly one entry, holding exactly the expected bytes.
    return wantedUsed == wantedSize && next(wanted.data(), wanted.size()) == 0
        && archive_read_next_header(reader.get(), &entry) == ARCHIVE_EOF;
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
            return static_cast<std::ptrdiff_t>(n);
        },
        {});
}

bool ArchiveHoldsFile(Archiver archiver, const std::filesystem::path& archive,
    const std::filesystem::path& expected, const std::function<bool()>& stopped)
{
    const detail::OwnedDescriptor file(::open(expected.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!file.Valid())
        return false;
    return Holds(
        archiver, archive,
        [fd = file.Get()](std::uint8_t* buffer, std::size_t size) -> std::ptrdiff_t {
            std::size_t filled = 0;
            while (filled < size) {
                const ssize_t got = detail::RetryInterrupted(
                    [&] { return ::read(fd, buffer + filled, size - filled); });
                if (got < 0)
                    return -1;
                if (got == 0)
                    break;
                filled += static_cast<std::size_t>(got);
            }
            return static_cast<std::ptrdiff_t>(filled);
        },
        stopped);
}

} // namespace dctlab
