// The shapes of moving values and the module's way of writing them, without a terminal.
#include "motion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace {

using tessaro::sim::formatValue;
using tessaro::sim::Motion;
using tessaro::sim::MotionKind;
using tessaro::sim::motionValue;

// Values are rounded to the nearest thousandth, with at least two integer digits and the sign
// always written. -0.0004 rounds to zero and is written "+00.000", while -0.0006 becomes
// "-00.001". 9.9996 carries into "+10.000".
TEST(Motion, ValuesAreWrittenAsTheModuleWritesThem) {
    struct Case {
        double value;
        const char* text;
    } const cases[] = {
        {1.25, "+01.250"},   {-12.5, "-12.500"},  {0.0, "+00.000"},     {-0.0001, "+00.000"},
        {-0.0004, "+00.000"}, {-0.0006, "-00.001"}, {123.4567, "+123.457"}, {9.9996, "+10.000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatValue(c.value), c.text) << c.value;
}

// The cases fit offset + amplitude·(t mod period)/period for the ramp: at 25 s, 25 mod 10 = 5
// gives 4 + 16·0.5 = 12. For the sine they fit offset + amplitude·sin(2πt/period): at 2 s, a
// quarter period, 5 + 2 = 7.
TEST(Motion, RampAndSineFollowTheirShapeOverThePeriod) {
    const Motion ramp{.kind = MotionKind::Ramp, .offset = 4.0, .amplitude = 16.0, .period = 10.0};
    const Motion sine{.kind = MotionKind::Sine, .offset = 5.0, .amplitude = 2.0, .period = 8.0};
    struct Case {
        const Motion& motion;
        double seconds;
        double value;
    } const cases[] = {
        {ramp, 0.0, 4.0}, {ramp, 2.0, 7.2}, {ramp, 9.99, 19.984}, {ramp, 10.0, 4.0}, {ramp, 25.0, 12.0},
        {sine, 0.0, 5.0}, {sine, 2.0, 7.0}, {sine, 4.0, 5.0},     {sine, 6.0, 3.0},  {sine, 8.0, 5.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(motionValue(c.motion, c.seconds, 0), c.value, 1e-9)
            << tessaro::sim::motionKindName(c.motion.kind) << " at " << c.seconds << " s";
}

// Noise must stay within offset ± amplitude, here 1.5 to 2.5. It depends on seed and draw number
// only, and a different seed must differ at every draw.
TEST(Motion, NoiseStaysWithinItsAmplitudeVariesAndRepeatsForTheSameSeed) {
    const Motion noise{.kind = MotionKind::Noise, .offset = 2.0, .amplitude = 0.5, .seed = 42};
    Motion otherSeed = noise;
    otherSeed.seed = 43;
    std::vector<double> first;
    std::set<double> distinct;
    double low = 1e9, high = -1e9;
    for (uint64_t draw = 0; draw < 2000; ++draw) {
        const double value = motionValue(noise, 0.0, draw);
        first.push_back(value);
        distinct.insert(value);
        low = std::min(low, value);
        high = std::max(high, value);
    }
    EXPECT_GE(low, 1.5);
    EXPECT_LE(high, 2.5);
    // Spread over the whole band, not stuck near its centre or one edge.
    EXPECT_LT(low, 1.55);
    EXPECT_GT(high, 2.45);
    EXPECT_GT(distinct.size(), 1990u);
    size_t same = 0;
    for (uint64_t draw = 0; draw < first.size(); ++draw) {
        EXPECT_EQ(motionValue(noise, 5.0, draw), first[draw]) << draw; // time plays no part
        same += motionValue(otherSeed, 0.0, draw) == first[draw];
    }
    EXPECT_EQ(same, 0u);
}

TEST(Motion, KindsAreNamedBothWays) {
    for (MotionKind kind : {MotionKind::Steady, MotionKind::Ramp, MotionKind::Sine, MotionKind::Noise})
        EXPECT_EQ(tessaro::sim::motionKindFromName(tessaro::sim::motionKindName(kind)), kind);
    // The lookup is case-sensitive: "Sine" with a capital is not a name.
    EXPECT_EQ(tessaro::sim::motionKindFromName("Sine"), std::nullopt);
    EXPECT_EQ(tessaro::sim::motionKindFromName(""), std::nullopt);
}

} // namespace
