// Random access to the bytes of a file or of a buffer, with every read checked.
#pragma once

#include "io/owned_descriptor.h"

#include <cstdint>
#include <filesystem>
#include <span>

namespace dctlab::detail {

// The bytes of memory this process can still take, as far as the system tells: the least of
// what is left under its address-space limit (RLIMIT_AS less its mapped size), the machine's
// available memory and free swap (/proc/meminfo, else the free physical pages), and what is left
// under its control group's memory limit. UINT64_MAX when nothing limits it that can be read.
std::uint64_t AvailableMemory();

// For tests: when not 0, AvailableMemory() returns this instead.
extern std::uint64_t availableMemoryForTests;

// Throws std::bad_alloc when `bytes` is more than AvailableMemory().
void RequireMemory(std::uint64_t bytes);

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Copies exactly `count` bytes from `offset` into `destination`.
    // Throws Error("Read beyond end of file") when fewer are there.
    virtual void Read(std::uint64_t offset, void* destination, std::size_t count) const = 0;
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes)
        : bytes_(bytes)
    {
    }
    std::uint64_t Size() const override { return bytes_.size(); }
    void Read(std::uint64_t offset, void* destination, std::size_t count) const override;

private:
    std::span<const std::uint8_t> bytes_;
};

// A file opened read-only for the lifetime of the object.
class FileSource final : public ByteSource {
public:
    // Throws Error with the I/O error texts when the file cannot be opened or its size read.
    explicit FileSource(const std::filesystem::path& path);
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    std::uint64_t Size() const override { return size_; }
    void Read(std::uint64_t offset, void* destination, std::size_t count) const override;

private:
    std::filesystem::path path_;
    OwnedDescriptor fd_;
    std::uint64_t size_ = 0;
};

} // namespace dctlab::detail
