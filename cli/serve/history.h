// A channel's history: the last samples in a ring whose size is fixed when it is made, so the
// service's memory depends on --history and the interval, never on how long it has run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro::serve {

struct Sample {
    int64_t timeMs = 0; // Unix time in milliseconds
    double value = 0;   // NaN when the module's text is no number
    // The module's own text, kept in place (no heap) so a sample costs the same whatever it
    // says; longer texts are cut, which no module of ours sends.
    std::array<char, 16> text{};

    std::string_view textView() const;
};

Sample makeSample(int64_t timeMs, std::string_view text);

class SampleRing {
public:
    explicit SampleRing(size_t capacity);

    void push(const Sample& sample);
    // The samples at or after sinceMs, oldest first.
    std::vector<Sample> since(int64_t sinceMs) const;
    size_t size() const { return size_; }
    size_t capacity() const { return slots_.size(); }
    const Sample* latest() const;

private:
    std::vector<Sample> slots_;
    size_t next_ = 0;
    size_t size_ = 0;
};

// The time now as Unix milliseconds, as samples carry it.
int64_t nowMs();

// How many samples cover the history at the given sweep period (at least two).
size_t ringCapacity(double historySeconds, double periodSeconds);

} // namespace tessaro::serve
