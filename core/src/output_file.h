// Writing an output file so that it is either complete or not there at all.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace dctlab::detail {

// Writes `head` followed by `body` to a new temporary file in the folder of `target`, flushes it
// to disk and renames it over `target`. On any failure the temporary file is removed, `target`
// keeps its previous content, and Error is thrown with the I/O error texts ("Disk full" for a
// write that comes short).
void WriteFileReplacing(const std::filesystem::path& target, std::span<const std::uint8_t> head,
    std::span<const std::uint8_t> body);

// Writes `head` followed by `body` to `target`, which must not exist yet, without flushing it to
// disk: for files that live only as long as the process needs them. On failure the file is
// removed and Error is thrown with the I/O error texts.
void WriteNewFile(const std::filesystem::path& target, std::span<const std::uint8_t> head,
    std::span<const std::uint8_t> body);

// The first min(declared, bytes of `values`) bytes of `values`: the body of an output file whose
// header declares `declared` data bytes stops at the array's end.
template <typename T>
std::span<const std::uint8_t> DeclaredBytes(const std::vector<T>& values, std::uint32_t declared)
{
    const std::size_t available = values.size() * sizeof(T);
    return { reinterpret_cast<const std::uint8_t*>(values.data()),
        declared < available ? declared : available };
}

} // namespace dctlab::detail
