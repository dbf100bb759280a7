// 7z archives through libarchive, for `rar` (LZMA2) and `rk` (PPMd). Every call throws Failure
// with a one-line text naming the file at fault.
#pragma once

#include <filesystem>
#include <span>

namespace dctlab::archivers {

enum class SevenZipMethod { Store, Lzma2, Ppmd };

// Writes `archive` holding each of `inputs` (regular files) under its base name, with its size,
// permission bits and modification time, compressed with `method` at `level` (0…9, libarchive's
// 7z option "compression-level"; ignored for Store). Opens every input before writing anything;
// refuses two inputs with the same base name, a name that is not UTF-8 text (under the UTF-8
// LC_CTYPE that UseUtf8FileNames sets) and an `archive` that is one of the inputs. The
// archive takes its name only when complete (see OutputFile); on failure an existing `archive`
// is left as it was.
void WriteSevenZip(const std::filesystem::path& archive,
    std::span<const std::filesystem::path> inputs, SevenZipMethod method, int level);

// Reads every entry of the 7z `archive` to its end, which checks its CRC.
void TestSevenZip(const std::filesystem::path& archive);

// Tests `archive` (TestSevenZip) and then extracts it into `folder`, created if missing. Refuses
// entry names that are absolute, contain "..", or lead through a symbolic link, and files that
// already exist (so never replaces the archive itself or any other file). A refused entry stops
// the extraction; entries before it stay extracted. Leaves the process in `folder` as its
// current folder.
void ExtractSevenZip(const std::filesystem::path& archive, const std::filesystem::path& folder);

// What `rar` and `rk` do for their three modes: 'a' writes files[0] from files[1..]
// (WriteSevenZip), 't' tests files[0], 'x' extracts files[0] into files[1] or the current folder.
void RunSevenZip(
    char mode, std::span<const std::filesystem::path> files, SevenZipMethod method, int level);

} // namespace dctlab::archivers
