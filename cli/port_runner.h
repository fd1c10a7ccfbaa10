// One thread per port.
#pragma once

#include <cstddef>
#include <functional>

namespace tessaro::cli {

// Runs work(0) to work(count - 1), each on a thread of its own that never handles a stop
// request, and waits for all of them. work must not throw.
void runPerPort(size_t count, const std::function<void(size_t)>& work);

} // namespace tessaro::cli
