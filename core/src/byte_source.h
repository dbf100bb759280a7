// Random access to the bytes of a file or of a buffer, with every read checked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace dctlab::detail {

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
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    std::uint64_t Size() const override { return size_; }
    void Read(std::uint64_t offset, void* destination, std::size_t count) const override;

private:
    std::filesystem::path path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

} // namespace dctlab::detail
