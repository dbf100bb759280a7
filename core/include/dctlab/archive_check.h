// Checking an archive independently of the program that wrote it.
#pragma once

#include "dctlab/archiver_comparison.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

namespace dctlab {

// True when `archive` is in the format of `archiver`'s slot (a 7z archive of exactly one file for
// RAR and RK, a bzip2 stream for BZIP) and decompresses to exactly `expected`. A file in another
// slot's format, a read error or any other content counts as false.
bool ArchiveHolds(Archiver archiver, const std::filesystem::path& archive,
    std::span<const std::uint8_t> expected);

// The same with the expected bytes in the file `expected`, read a piece at a time alongside the
// archive's, so that neither is held whole in memory. When `stopped` is given, it is asked
// before each piece of the archive is decompressed, and true ends the check (as false) within
// one piece; an unreadable `expected` counts as false too.
bool ArchiveHoldsFile(Archiver archiver, const std::filesystem::path& archive,
    const std::filesystem::path& expected, const std::function<bool()>& stopped = {});

} // namespace dctlab
