// A file descriptor that closes itself.
#pragma once

#include <unistd.h>
#include <utility>

namespace dctlab::detail {

// Owns one descriptor (or none, -1) and closes it when it goes, once. Close() is for the places
// where the outcome of close() matters (a write may report its failure there); everywhere else
// the destructor does it and a failure is of no use to anyone.
class OwnedDescriptor {
public:
    OwnedDescriptor() = default;
    explicit OwnedDescriptor(int fd)
        : fd_(fd)
    {
    }
    ~OwnedDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    OwnedDescriptor(OwnedDescriptor&& other) noexcept
        : fd_(std::exchange(other.fd_, -1))
    {
    }
    OwnedDescriptor& operator=(OwnedDescriptor&& other) noexcept
    {
        if (this != &other) {
            if (fd_ >= 0)
                ::close(fd_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    OwnedDescriptor(const OwnedDescriptor&) = delete;
    OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }

    // Closes the descriptor now and returns what close() returned (0 when there was none); the
    // object owns nothing afterwards, whatever the outcome, as a descriptor is gone even when
    // close() reports a failure.
    int Close()
    {
        const int fd = std::exchange(fd_, -1);
        return fd >= 0 ? ::close(fd) : 0;
    }

private:
    int fd_ = -1;
};

} // namespace dctlab::detail
