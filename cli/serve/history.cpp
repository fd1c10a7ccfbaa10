/*
 * Turns a module's reply text into timestamped samples and keeps them in a fixed ring that
 * overwrites its oldest slot once full; next_ and size_ alone locate the latest and oldest
 * samples, so samples must be pushed in time order.
 */
#include "history.h"

#include "value_text.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

namespace tessaro::serve {

std::string_view Sample::textView() const { return {text.data(), strnlen(text.data(), text.size())}; }

Sample makeSample(int64_t timeMs, std::string_view text) {
    Sample sample;
    sample.timeMs = timeMs;
    const auto number = client::parseValue(text);
    sample.value = number ? *number : std::numeric_limits<double>::quiet_NaN();
    // At most 15 bytes are copied, so the last byte stays zero and textView's strnlen always finds
    // an end.
    std::memcpy(sample.text.data(), text.data(), std::min(text.size(), sample.text.size() - 1));
    return sample;
}

// A capacity of 0 becomes 1, so the modulo in push never divides by zero.
SampleRing::SampleRing(size_t capacity) : slots_(std::max<size_t>(capacity, 1)) {}

void SampleRing::push(const Sample& sample) {
    slots_[next_] = sample;
    next_ = (next_ + 1) % slots_.size();
    size_ = std::min(size_ + 1, slots_.size());
}

const Sample* SampleRing::latest() const {
    if (size_ == 0)
        return nullptr;
    return &slots_[(next_ + slots_.size() - 1) % slots_.size()];
}

std::vector<Sample> SampleRing::since(int64_t sinceMs) const {
    std::vector<Sample> samples;
    // Oldest slot: with capacity 4, next_ 1 and size_ 4, first is (1+4-4)%4 = 1.
    const size_t first = (next_ + slots_.size() - size_) % slots_.size();
    // Times only grow, so the samples wanted are the ring's tail: find where it starts.
    size_t skip = 0;
    while (skip < size_ && slots_[(first + skip) % slots_.size()].timeMs < sinceMs)
        ++skip;
    samples.reserve(size_ - skip);
    for (size_t i = skip; i < size_; ++i)
        samples.push_back(slots_[(first + i) % slots_.size()]);
    return samples;
}

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

size_t ringCapacity(double historySeconds, double periodSeconds) {
    const double period = std::max(periodSeconds, 0.001);
    // 60 s of history at a 0.5 s period gives ceil(120)+1 = 121 samples; the 1 ms floor avoids
    // dividing by zero.
    const double count = std::ceil(historySeconds / period) + 1;
    return count < 2 ? 2 : static_cast<size_t>(std::min(count, 1e8));
}

} // namespace tessaro::serve
