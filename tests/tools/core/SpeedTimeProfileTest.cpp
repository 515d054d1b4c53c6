/*
 * Checks that FormSpeedTimeProfile turns speed, ramp times, wait and travel limits into a profile,
 * and that DrawSpeedTimeProfile turns that profile and the inputs into lines, texts and arrows
 * inside a pixel frame. Each test forms a profile, draws it into the same 400-pixel-wide frame,
 * and looks for exact integer curve segments and labels, so the drawing's geometry is pinned down
 * to the pixel. The labels come from the inputs given at draw time, and a failed forming changes
 * nothing but the distance.
 */
#include "tools/SpeedTimeProfile.h"

#include <gtest/gtest.h>

namespace {

// The values fit left 100, top 50, right 500, bottom 250: curves start at (100, 250) and every
// plateau below lies at y 60.
constexpr ProfileFrame Frame{100, 50, 500, 250}; // W 400

// The wait defaults to 0, so only a test that passes a wait gets the extra flat segment after the
// ramp down and its label.
ProfileInputs Inputs(float speed, float accel, float decel, int positive, int negative, float wait = 0) {
    ProfileInputs in;
    in.speed = speed;
    in.accelTime = accel;
    in.decelTime = decel;
    in.waitTime = wait;
    in.positiveLimit = positive;
    in.negativeLimit = negative;
    return in;
}

// Only CurvePen lines with both ends exactly equal count, so dimension lines and reversed segments
// never match.
bool HasCurveLine(const ProfileDrawing& d, ProfilePoint from, ProfilePoint to) {
    for (const auto& l : d.lines)
        if (l.pen == CurvePen && l.from == from && l.to == to)
            return true;
    return false;
}

TEST(SpeedTimeProfile, TrapezoidCaseA) {
    SpeedTimeProfile p;
    // The expected values fit distance / pulseSpeed minus half the two ramp times: 200000 / 500 −
    // (200 + 200) / 2 = 200 of constant speed.
    const auto in = Inputs(3000, 200, 200, 200000, 0, 50);
    ASSERT_TRUE(FormSpeedTimeProfile(p, in));
    EXPECT_EQ(p.distance, 200000);
    EXPECT_FLOAT_EQ(p.pulseSpeed, 500);
    EXPECT_FLOAT_EQ(p.constantTime, 200);
    EXPECT_TRUE(p.curveReady);
    const ProfileDrawing d = DrawSpeedTimeProfile(p, in, Frame, 1.0);
    EXPECT_EQ(d.shape, 'A');
    // Shares 1/3 and 2/3 of the width; the plateau 10 px below the top.
    EXPECT_TRUE(HasCurveLine(d, {100, 250}, {233, 60}));
    EXPECT_TRUE(HasCurveLine(d, {233, 60}, {366, 60}));
    EXPECT_TRUE(HasCurveLine(d, {366, 60}, {500, 250}));
    // The 50 ms wait is drawn as a 10 px stretch of the baseline after the ramp down ends at x
    // 500.
    EXPECT_TRUE(HasCurveLine(d, {500, 250}, {510, 250}));
    ASSERT_NE(d.FindText("3000 Speed[r/min]"), nullptr);
    EXPECT_EQ(d.FindText("3000 Speed[r/min]")->at, (ProfilePoint{110, 40}));
    // The total time label is 200 + 200 + 200 ms = 0.600 s.
    ASSERT_NE(d.FindText("0.600 Time[s]"), nullptr);
    EXPECT_EQ(d.FindText("0.600 Time[s]")->at, (ProfilePoint{505, 225}));
    // Both ramp times are equal, so both labels read 0.200 and are counted rather than looked up.
    int accelDecelLabels = 0;
    for (const auto& t : d.texts)
        accelDecelLabels += t.text == "0.200";
    EXPECT_EQ(accelDecelLabels, 2);
    ASSERT_NE(d.FindText("0.050"), nullptr);
    EXPECT_EQ(d.FindText("0.050")->at, (ProfilePoint{500, 285}));
}

TEST(SpeedTimeProfile, LongConstantPhaseIsCaseD) {
    SpeedTimeProfile p;
    const auto in = Inputs(3000, 100, 100, 0, 1000000);
    ASSERT_TRUE(FormSpeedTimeProfile(p, in));
    // 1000000 / 500 − 100 = 1900 fits the same relation as case A.
    EXPECT_FLOAT_EQ(p.constantTime, 1900);
    const ProfileDrawing d = DrawSpeedTimeProfile(p, in, Frame, 1.0);
    EXPECT_EQ(d.shape, 'D');
    // With the constant phase far longer than the ramps, each ramp is drawn 20 px wide rather than
    // 400 × 100 / 2100 ≈ 19 px, and the plateau fills x 120 to 480.
    EXPECT_TRUE(HasCurveLine(d, {100, 250}, {120, 60}));
    EXPECT_TRUE(HasCurveLine(d, {120, 60}, {480, 60}));
    const ProfileText* accel = nullptr;
    for (const auto& t : d.texts)
        if (t.text == "0.100" && t.at.x == 100)
            accel = &t;
    ASSERT_NE(accel, nullptr);
    EXPECT_EQ(accel->at.y, 280) << "case D puts the acceleration label at B + 30";
    EXPECT_NE(d.FindText("3000 Speed[r/min]"), nullptr);
    // The total is 100 + 1900 + 100 ms = 2.100 s.
    EXPECT_NE(d.FindText("2.100 Time[s]"), nullptr);
}

TEST(SpeedTimeProfile, ShortDistanceGivesATriangle) {
    SpeedTimeProfile p;
    const auto in = Inputs(3000, 100, 100, 10000, 0);
    ASSERT_TRUE(FormSpeedTimeProfile(p, in));
    // A negative constant time, 10000 / 500 − 100 = −80, means the set speed is never reached, so
    // the move splits into two ramps that meet at a peak 44.72 ms into each.
    EXPECT_FLOAT_EQ(p.constantTime, -80);
    EXPECT_NEAR(p.peakAccelTime, 44.72, 0.01);
    EXPECT_NEAR(p.peakDecelTime, 44.72, 0.01);
    const ProfileDrawing d = DrawSpeedTimeProfile(p, in, Frame, 1.0);
    EXPECT_EQ(d.shape, 'N');
    // Equal ramps put the peak at the middle, x 300, and the plateau shrinks to a zero-length
    // segment there.
    EXPECT_TRUE(HasCurveLine(d, {100, 250}, {300, 60}));
    EXPECT_TRUE(HasCurveLine(d, {300, 60}, {300, 60}));
    // The labels show the speed actually reached, 3000 × 44.72 / 100 ≈ 1342, and the total 2 ×
    // 44.72 ms ≈ 0.089 s.
    EXPECT_NE(d.FindText("1342 Speed[r/min]"), nullptr);
    EXPECT_NE(d.FindText("0.089 Time[s]"), nullptr);
    EXPECT_NE(d.FindText("0.045"), nullptr);
}

TEST(SpeedTimeProfile, EarlyAndLatePeaks) {
    SpeedTimeProfile p;
    auto in = Inputs(3000, 2, 100, 100, 0); // fast ramp up, slow ramp down
    ASSERT_TRUE(FormSpeedTimeProfile(p, in));
    ASSERT_LT(p.constantTime, 0);
    // With a constant time below zero, the shape letter follows which ramp is steeper: a 2 ms ramp
    // up gives 'E', a 2 ms ramp down gives 'L'.
    EXPECT_EQ(DrawSpeedTimeProfile(p, in, Frame, 1.0).shape, 'E');
    in = Inputs(3000, 100, 2, 100, 0);
    ASSERT_TRUE(FormSpeedTimeProfile(p, in));
    EXPECT_EQ(DrawSpeedTimeProfile(p, in, Frame, 1.0).shape, 'L');
}

TEST(SpeedTimeProfile, InvalidInputsChangeOnlyTheDistance) {
    SpeedTimeProfile p;
    // A ramp time of 1 is refused, yet the distance from the limits is stored first; limits 5 and
    // 5 then give 0, which fits the distance being the gap between the two limits.
    EXPECT_FALSE(FormSpeedTimeProfile(p, Inputs(3000, 1, 100, 1000, 0)));
    EXPECT_EQ(p.distance, 1000);
    EXPECT_FALSE(p.curveReady);
    EXPECT_FALSE(FormSpeedTimeProfile(p, Inputs(3000, 100, 100, 5, 5)));
    EXPECT_EQ(p.distance, 0);
    // A speed of 1 and a ramp-down time of 1 are refused as well, and pulseSpeed stays at its
    // initial 0 through every failure.
    EXPECT_FALSE(FormSpeedTimeProfile(p, Inputs(1, 100, 100, 1000, 0)));
    EXPECT_FALSE(FormSpeedTimeProfile(p, Inputs(3000, 100, 1, 1000, 0)));
    EXPECT_FLOAT_EQ(p.pulseSpeed, 0);
    EXPECT_FALSE(p.curveReady);
}

TEST(SpeedTimeProfile, ExampleShapeBeforeAnyProfile) {
    // A default profile, never formed, draws the fixed example shape 'X' with only the two axis
    // titles, no dimension lines and two arrows, the first arrow's third corner 15 px above the
    // frame's top.
    const ProfileDrawing d = DrawSpeedTimeProfile(SpeedTimeProfile{}, Inputs(3000, 200, 200, 0, 0), Frame, 1.0);
    EXPECT_EQ(d.shape, 'X');
    EXPECT_TRUE(HasCurveLine(d, {100, 250}, {120, 60}));
    EXPECT_TRUE(HasCurveLine(d, {480, 60}, {500, 250}));
    ASSERT_EQ(d.texts.size(), 2u);
    EXPECT_NE(d.FindText("Speed[r/min]"), nullptr);
    EXPECT_NE(d.FindText("Time[s]"), nullptr);
    for (const auto& l : d.lines)
        EXPECT_FALSE(l.pen == DimensionPen);
    ASSERT_EQ(d.arrows.size(), 2u);
    EXPECT_EQ(d.arrows[0].corners[2], (ProfilePoint{100, 35}));
}

TEST(SpeedTimeProfile, DisplayScaleMultipliesEveryPointThenTruncates) {
    SpeedTimeProfile p;
    const auto in = Inputs(3000, 200, 200, 200000, 0);
    ASSERT_TRUE(FormSpeedTimeProfile(p, in));
    const ProfileDrawing plain = DrawSpeedTimeProfile(p, in, Frame, 1.0);
    const ProfileDrawing scaled = DrawSpeedTimeProfile(p, in, Frame, 1.25);
    EXPECT_EQ(scaled.lines.front().from, (ProfilePoint{87, 312})); // (100 - 30) × 1.25, 250 × 1.25
    // Every coordinate is multiplied by 1.25 and then truncated: 110 × 1.25 = 137.5 gives 137, and
    // 40 × 1.25 = 50.
    EXPECT_EQ(scaled.FindText("3000 Speed[r/min]")->at, (ProfilePoint{137, 50}));
    // x(1/3) = 233.33 unscaled: the scale applies before the truncation.
    EXPECT_TRUE(HasCurveLine(scaled, {125, 312}, {291, 75}));
    // Scaling changes coordinates only, never which lines are drawn.
    EXPECT_EQ(plain.lines.size(), scaled.lines.size());
}

TEST(SpeedTimeProfile, EditsAfterFormingChangeTheLabelsAtTheNextPaint) {
    SpeedTimeProfile p;
    auto in = Inputs(3000, 200, 200, 200000, 0);
    ASSERT_TRUE(FormSpeedTimeProfile(p, in));
    // Changed after forming: the drawing takes its labels from these, so the speed reads 1500 and
    // the total 400 + 200 + 200 ms = 0.800 s while constantTime stays 200.
    in.speed = 1500;
    in.accelTime = 400;
    const ProfileDrawing d = DrawSpeedTimeProfile(p, in, Frame, 1.0);
    EXPECT_NE(d.FindText("1500 Speed[r/min]"), nullptr);
    EXPECT_NE(d.FindText("0.800 Time[s]"), nullptr);
}

} // namespace
