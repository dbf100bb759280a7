// System calls that a signal handler may interrupt before they do anything.
#pragma once

#include <cerrno>

namespace dctlab::detail {

// Calls `call` again for as long as it fails with EINTR, and returns its first other result:
// a signal that arrives during a read, a write or a wait (SA_RESTART is not set for every
// handler this process may have) must not turn into a failure of the call.
template <typename Call> auto RetryInterrupted(Call call)
{
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR)
            return result;
    }
}

} // namespace dctlab::detail
