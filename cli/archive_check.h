// Checking an archive independently of the program that wrote it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

// True when `archive` (a 7z archive of one file, or a bzip2 stream) decompresses to exactly
// `expected`. Any read error counts as false.
bool ArchiveHolds(const std::filesystem::path& archive, std::span<const std::uint8_t> expected);
