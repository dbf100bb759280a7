#include "dctlab/archive_check.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace dctlab {

bool ArchiveHolds(
    Archiver archiver, const std::filesystem::path& archive, std::span<const std::uint8_t> expected)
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
    if (archive_read_open_filename(reader.get(), archive.c_str(), 1 << 16) != ARCHIVE_OK)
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
    std::vector<std::uint8_t> chunk(1 << 16);
    std::size_t matched = 0;
    for (;;) {
        const la_ssize_t got = archive_read_data(reader.get(), chunk.data(), chunk.size());
        if (got < 0)
            return false;
        if (got == 0)
            break;
        const auto n = static_cast<std::size_t>(got);
        if (matched + n > expected.size()
            || !std::equal(chunk.begin(), chunk.begin() + got,
                expected.begin() + static_cast<std::ptrdiff_t>(matched)))
            return false;
        matched += n;
    }
    // Exactly one entry, holding exactly the expected bytes.
    return matched == expected.size()
        && archive_read_next_header(reader.get(), &entry) == ARCHIVE_EOF;
}

} // namespace dctlab
