// Values that move: what a simulated channel reads at a given time, and how the module writes
// it. Pure functions, so the shapes are tested without a terminal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessaro::sim {

enum class MotionKind {
    Steady, // the channel's value text, unchanged
    Ramp,   // from offset up by amplitude over one period, then back to offset (a sawtooth)
    Sine,   // offset + amplitude * sin(2 pi t / period)
    Noise,  // offset plus a deviation drawn evenly from -amplitude..+amplitude on every read
};

struct Motion {
    MotionKind kind = MotionKind::Steady;
    double offset = 0.0;    // the start of a ramp, the centre of a sine or of noise
    double amplitude = 1.0; // a ramp's rise, a sine's peak, noise's largest deviation
    double period = 60.0;   // seconds, for a ramp and a sine (must be > 0)
    uint64_t seed = 1;      // noise: the same seed gives the same sequence of readings
};

// The value `seconds` after the motion started; `draw` numbers the channel's readings (0, 1,
// 2, ...) and picks noise's deviation, so a sequence of readings is reproducible. Not for
// MotionKind::Steady, whose value is the channel's text.
double motionValue(const Motion& motion, double seconds, uint64_t draw);

// A value as the module writes it: sign, at least two integer digits, point, three decimals
// ("+01.250", "-12.500", "+123.000"). Never "-00.000": a value that rounds to zero is "+00.000".
std::string formatValue(double value);

// "ramp", "sine", "noise", "steady" and back.
std::optional<MotionKind> motionKindFromName(std::string_view name);
const char* motionKindName(MotionKind kind);

} // namespace tessaro::sim
