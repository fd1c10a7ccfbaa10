/*
 * Computes what a moving channel reads at a given time and read number, writes values in the
 * module's fixed-width form, and maps motion kinds to and from their option names. motionValue
 * picks the shape by kind. Noise hashes the seed together with the read number, so the same seed
 * and draw always give the same deviation, on any platform.
 */
#include "motion.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace tessaro::sim {

namespace {

// splitmix64: a well-mixed 64-bit value from a counter, the same on every platform.
uint64_t mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

} // namespace

double motionValue(const Motion& motion, double seconds, uint64_t draw) {
    switch (motion.kind) {
    case MotionKind::Ramp: {
        // fmod keeps the sign of seconds, so a negative time gives a phase in (-1, 0], which the
        // next line moves into [0, 1). With period 60 and seconds -15, the phase is -0.25, then
        // 0.75.
        const double phase = std::fmod(seconds, motion.period) / motion.period;
        return motion.offset + motion.amplitude * (phase < 0 ? phase + 1 : phase);
    }
    case MotionKind::Sine:
        return motion.offset + motion.amplitude * std::sin(2 * std::numbers::pi * seconds / motion.period);
    case MotionKind::Noise: {
        // 53 random bits give every double in [0, 1) the same chance.
        const double unit = static_cast<double>(mix(mix(motion.seed) ^ draw) >> 11) / 9007199254740992.0;
        return motion.offset + motion.amplitude * (2 * unit - 1);
    }
    case MotionKind::Steady:
        break;
    }
    return motion.offset;
}

std::string formatValue(double value) {
    if (std::fabs(value) < 0.0005)
        value = 0.0; // else -0.0001 would read "-00.000"
    char text[400]; // room for the largest double's digits
    // The format pads with zeros to seven characters, so 1.25 becomes "+01.250".
    std::snprintf(text, sizeof text, "%+07.3f", value);
    return text;
}

std::optional<MotionKind> motionKindFromName(std::string_view name) {
    for (MotionKind kind : {MotionKind::Steady, MotionKind::Ramp, MotionKind::Sine, MotionKind::Noise})
        if (name == motionKindName(kind))
            return kind;
    return std::nullopt;
}

const char* motionKindName(MotionKind kind) {
    switch (kind) {
    case MotionKind::Steady: return "steady";
    case MotionKind::Ramp: return "ramp";
    case MotionKind::Sine: return "sine";
    case MotionKind::Noise: return "noise";
    }
    return "steady";
}

} // namespace tessaro::sim
