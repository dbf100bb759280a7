// Sizing the whole-signal arrays: hundreds of megabytes for a long recording, where the first
// touch of fresh memory costs more than anything done with it later unless it is done well.
#pragma once

#include <cstddef>
#include <vector>

namespace dctlab::detail {

// Sizes `values` to `count` zeros. Storage that has to grow is released first and taken anew,
// so no old contents are copied; it is backed by huge pages where the system allows and its
// pages are faulted in from all cores.
template <typename T> void SizeZeroed(std::vector<T>& values, std::size_t count);

} // namespace dctlab::detail
