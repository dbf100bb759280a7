/*
 * Reads the archive through libarchive and checks that its first entry's bytes equal `expected`,
 * streaming them in 64 KiB chunks against a running offset. Any open, header or read failure, a
 * byte that differs, content longer or shorter than `expected`, or a second entry gives false.
 */
#include "archive_check.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <vector>

bool ArchiveHolds(const std::filesystem::path& archive, std::span<const std::uint8_t> expected)
{
    std::unique_ptr<struct archive, decltype(&archive_read_free)> reader(
        archive_read_new(), archive_read_free);
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_7zip(reader.get());
    archive_read_support_format_raw(reader.get()); // a bare .bz2 stream
    if (archive_read_open_filename(reader.get(), archive.c_str(), 1 << 16) != ARCHIVE_OK)
        return false;
    archive_entry* entry = nullptr;
    if (archive_read_next_header(reader.get(), &entry) != ARCHIVE_OK)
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
        // The size test comes first so std::equal never reads past `expected`: with 10 bytes
        // expected, 8 matched and 5 read, 13 exceeds 10 and the check fails.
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
