// Checking an archive independently of the program that wrote it.
#pragma once

#include "dctlab/archiver_comparison.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

namespace dctlab {

// True when `archive` is in the format of `archiver`'s slot (a 7z archive of exactly one file for
// RAR and RK, a bzip2 stream for BZIP) and decompresses to exactly `expected`; false when it is in
// another slot's format, damaged, not a regular file, or holds anything else.
// A check that cannot run is not an answer: when the archive cannot be opened or read (no such
// file, no descriptor left, an I/O error) it throws Error("cannot check ARCHIVE: cause"), and
// std::bad_alloc when the decompression runs out of memory.
bool ArchiveHolds(Archiver archiver, const std::filesystem::path& archive,
    std::span<const std::uint8_t> expected);

// The same with the expected bytes in the file `expected`, read a piece at a time alongside the
// archive's, so that neither is held whole in memory; an `expected` that cannot be opened or read
// throws Error("cannot check ARCHIVE: cannot read EXPECTED: cause"). When `stopped` is given, it is
// asked before each piece of the archive is decompressed, and true ends the check (as false) within
// one piece.
bool ArchiveHoldsFile(Archiver archiver, const std::filesystem::path& archive,
    const std::filesystem::path& expected, const std::function<bool()>& stopped = {});

} // namespace dctlab
