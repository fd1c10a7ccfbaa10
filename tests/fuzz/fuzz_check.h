// The fuzzers' assertion: a broken property aborts, which libFuzzer reports with the input.
#pragma once

#include <cstdlib>

namespace tessaro::fuzz {

inline void check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace tessaro::fuzz
