// Test switches of the sweep, for failures a test cannot otherwise cause on every machine.
#pragma once

namespace dctlab::detail {

// Makes the sweep's archiver pool fail to create its threads from the `count`-th on, as the
// system does at a thread or address-space limit; -1 (the default) never.
void FailArchiverThreadsFrom(int count);

} // namespace dctlab::detail
