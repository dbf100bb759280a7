/*
 * Estimates how much memory this process can still take, and reads bytes from a buffer or a
 * regular file with every range checked. AvailableMemory takes the least of the address-space
 * limit less the mapped size, system memory plus free swap, and what is left under the cgroup v2
 * limit, reading each from /proc or /sys when it is there. RequireMemory turns a request above
 * that estimate into std::bad_alloc. MemorySource and FileSource both throw the end-of-file error
 * when fewer bytes exist than were asked for.
 */
#include "io/byte_source.h"

#include "common/interrupted_calls.h"
#include "dctlab/error.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <new>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dctlab::detail {

std::uint64_t availableMemoryForTests = 0;

namespace {

// The first number in a small system file, or nothing.
std::optional<std::uint64_t> NumberIn(const std::string& path)
{
    std::ifstream file(path);
    std::uint64_t value = 0;
    // A first token that is not a number yields nothing.
    if (file >> value)
        return value;
    return std::nullopt;
}

// The value of "<key>: N kB" in /proc/meminfo, in bytes.
std::optional<std::uint64_t> MemInfo(const std::string& key)
{
    std::ifstream file("/proc/meminfo");
    std::string name;
    std::uint64_t kilobytes = 0;
    std::string unit;
    // Reads each line's name and number, then drops the rest of the line, the "kB" unit, so the
    // next read starts on a fresh line.
    while (file >> name >> kilobytes) {
        std::getline(file, unit);
        if (name == key + ":")
            return kilobytes * 1024;
    }
    return std::nullopt;
}

// What is left under the memory limit of this process's cgroup (version 2), if it has one.
std::optional<std::uint64_t> CgroupLeft()
{
    std::ifstream membership("/proc/self/cgroup");
    std::string line;
    while (std::getline(membership, line)) {
        // Only the unified cgroup v2 entry, written "0::/path", is used.
        if (!line.starts_with("0::"))
            continue;
        const std::string folder = "/sys/fs/cgroup" + line.substr(3);
        const auto limit = NumberIn(folder + "/memory.max"); // "max" reads as nothing
        const auto current = NumberIn(folder + "/memory.current");
        if (limit && current)
            return *limit > *current ? *limit - *current : 0;
    }
    return std::nullopt;
}

} // namespace

std::uint64_t AvailableMemory()
{
    if (availableMemoryForTests != 0)
        return availableMemoryForTests;
    // Starts at UINT64_MAX so that each source can only lower the result.
    std::uint64_t left = UINT64_MAX;
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        // The first field of statm is the total program size in pages; for example, 50,000 pages
        // of 4096 bytes makes 204,800,000 bytes mapped.
        const std::uint64_t mapped = NumberIn("/proc/self/statm").value_or(0) * page;
        left = std::min<std::uint64_t>(left, limit.rlim_cur > mapped ? limit.rlim_cur - mapped : 0);
    }
    // MemAvailable plus free swap; when MemAvailable is missing, the count of free physical pages
    // is used instead.
    if (const auto available = MemInfo("MemAvailable"))
        left = std::min(left, *available + MemInfo("SwapFree").value_or(0));
    else if (const long pages = ::sysconf(_SC_AVPHYS_PAGES); pages > 0)
        left = std::min(left, static_cast<std::uint64_t>(pages) * page);
    if (const auto cgroup = CgroupLeft())
        left = std::min(left, *cgroup);
    return left;
}

void RequireMemory(std::uint64_t bytes)
{
    if (bytes > AvailableMemory())
        throw std::bad_alloc();
}

void MemorySource::Read(std::uint64_t offset, void* destination, std::size_t count) const
{
    // Checked without computing offset + count, a sum that could overflow.
    if (offset > bytes_.size() || count > bytes_.size() - offset)
        throw Error(kReadBeyondEndOfFile);
    if (count)
        std::memcpy(destination, bytes_.data() + offset, count);
}

FileSource::FileSource(const std::filesystem::path& path)
    : path_(path)
{
    // O_NONBLOCK so that a named pipe cannot keep the open waiting for a writer; anything but
    // a regular file is refused below, and reads of a regular file never see the flag.
    fd_ = OwnedDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd_.Valid())
        ThrowIoError(errno, path);
    struct stat info { };
    if (::fstat(fd_.Get(), &info) != 0)
        ThrowIoError(errno, path);
    if (S_ISDIR(info.st_mode))
        ThrowIoError(EISDIR, path);
    if (!S_ISREG(info.st_mode))
        throw Error(kNotARegularFile);
    size_ = static_cast<std::uint64_t>(info.st_size);
}

void FileSource::Read(std::uint64_t offset, void* destination, std::size_t count) const
{
    auto* out = static_cast<char*>(destination);
    while (count > 0) {
        // pread moves no shared file position, so no seek is needed; the loop resumes after a
        // short read.
        const ssize_t got = RetryInterrupted(
            [&] { return ::pread(fd_.Get(), out, count, static_cast<off_t>(offset)); });
        if (got < 0)
            ThrowIoError(errno, path_);
        // Zero bytes before the request is filled means the file ended short of it.
        if (got == 0)
            throw Error(kReadBeyondEndOfFile);
        out += got;
        offset += static_cast<std::uint64_t>(got);
        count -= static_cast<std::size_t>(got);
    }
}

} // namespace dctlab::detail
