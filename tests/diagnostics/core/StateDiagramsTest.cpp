/*
 * Tests the diagram models for the CiA 402 state machine, in popup and page form, and for the ESM
 * diagram. Each builder takes a scale and returns boxes, arrows with point lists, and an order
 * list giving the sequence in which boxes and arrows are added. Transition label boxes follow the
 * first boxes, one label per arrow. The tests pin exact coordinates, texts, colours, flags and add
 * orders at chosen scales.
 */
#include "diagnostics/StateDiagrams.h"

#include <gtest/gtest.h>

namespace {
// Both coordinates are compared with EXPECT_DOUBLE_EQ, which tolerates rounding in the scaled
// values.
void ExpectPoint(DiagramPoint p, double x, double y) {
    EXPECT_DOUBLE_EQ(p.x, x);
    EXPECT_DOUBLE_EQ(p.y, y);
}
} // namespace

TEST(StateDiagrams, PopupAtOneAndAHalf) {
    const DiagramModel model = BuildPopupCiA402Diagram(1.5);
    // There are nine boxes ahead of the sixteen label boxes, one label per arrow.
    ASSERT_EQ(model.boxes.size(), 9u + 16u);
    ASSERT_EQ(model.arrows.size(), 16u);
    const DiagramBox& start = model.boxes[StartBox];
    EXPECT_EQ(start.rect, (DiagramRect{390, 7.5, 60, 60}));
    EXPECT_EQ(start.shape, BoxShape::Ellipse);
    EXPECT_EQ(start.fill, DiagramColours::Orange);
    // Arrow 13 ends exactly on the bottom middle of state box 6, which is (750, 690) at scale 1.5.
    ExpectPoint(model.arrows[13].points.back(), 750, 690);
    ExpectPoint(model.arrows[13].points.back(), model.boxes[FirstStateBox + 6].rect.BottomMiddle().x,
                model.boxes[FirstStateBox + 6].rect.BottomMiddle().y);
    EXPECT_TRUE(model.border);
    EXPECT_EQ(model.boxes[FirstLabelBox + 15].text, "15");
    EXPECT_EQ(model.boxes[FirstLabelBox + 15].shape, BoxShape::Rectangle);
    // Label boxes have no gradient, and all boxes from FirstStateBox up to the labels are filled
    // grey.
    EXPECT_FALSE(model.boxes[FirstLabelBox].gradient);
    EXPECT_EQ(model.boxes[FirstStateBox].text, "Not ready to\nswitch on");
    // The popup state texts carry their own line breaks and spaces; the page texts differ, as the
    // page test shows.
    EXPECT_EQ(model.boxes[FirstStateBox + 4].text, "Operation\n enabled");
    EXPECT_EQ(model.boxes[FirstStateBox + 6].text, "Fault reaction\nactive");
    for (int i = FirstStateBox; i < FirstLabelBox; ++i)
        EXPECT_EQ(model.boxes[static_cast<std::size_t>(i)].fill, DiagramColours::Grey);
}

TEST(StateDiagrams, PopupAddingOrderIsBoxesThenArrowAndLabelPerTransition) {
    const DiagramModel model = BuildPopupCiA402Diagram(1);
    // Nine boxes come first, then each of the 16 transitions adds its arrow and then its label.
    // Transition t therefore sits at 9+2t and 10+2t; for example, transition 3 is at 15 and 16.
    ASSERT_EQ(model.order.size(), 9u + 32u);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(model.order[static_cast<std::size_t>(i)], (DiagramObject{DiagramObjectKind::Box, i}));
    for (int t = 0; t < 16; ++t) {
        EXPECT_EQ(model.order[static_cast<std::size_t>(9 + 2 * t)], (DiagramObject{DiagramObjectKind::Arrow, t}));
        EXPECT_EQ(model.order[static_cast<std::size_t>(10 + 2 * t)],
                  (DiagramObject{DiagramObjectKind::Box, FirstLabelBox + t}));
    }
}

TEST(StateDiagrams, PageArrowsScaleTheBoxesNotTheOffsets) {
    const DiagramModel scaled = BuildPageCiA402Diagram(1.25);
    ASSERT_EQ(scaled.arrows[2].points.size(), 2u);
    // At scale 1 this arrow runs from (100,130) to (100,150). At 1.25 the y values scale exactly
    // (130×1.25 = 162.5), but x is 122.5 rather than 125, because fixed offsets are not scaled.
    ExpectPoint(scaled.arrows[2].points[0], 122.5, 162.5);
    ExpectPoint(scaled.arrows[2].points[1], 122.5, 187.5);

    const DiagramModel model = BuildPageCiA402Diagram(1);
    // Each inner list is one arrow's polyline at scale 1: straight arrows have two points and
    // routed ones up to four.
    const std::vector<std::vector<DiagramPoint>> expected{
        {{126, 32}, {126, 50}},
        {{126, 80}, {126, 100}},
        {{100, 130}, {100, 150}},
        {{100, 180}, {100, 200}},
        {{100, 230}, {100, 250}},
        {{152, 250}, {152, 230}},
        {{152, 200}, {152, 180}},
        {{152, 150}, {152, 130}},
        {{162, 255}, {177, 255}, {177, 175}, {162, 175}},
        {{162, 275}, {182, 275}, {182, 125}, {162, 125}},
        {{90, 215}, {75, 215}, {75, 125}, {90, 125}},
        {{90, 275}, {31, 275}, {31, 255}},
        {{41, 225}, {41, 105}, {90, 105}},
        {{195, 270}, {230, 270}, {230, 255}},
        {{230, 225}, {230, 130}},
        {{190, 105}, {162, 105}},
    };
    ASSERT_EQ(model.arrows.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(model.arrows[i].points, expected[i]) << "arrow " << i;
    EXPECT_EQ(model.boxes[FirstStateBox].text, "  Not ready\nto switch on");
    EXPECT_EQ(model.boxes[FirstStateBox + 6].text, "Fault reaction\n active");
    EXPECT_FALSE(model.border);
    // On the page, only 16 entries follow the 9 boxes, starting with arrow 0, instead of the
    // popup's arrow-and-label pairs.
    ASSERT_EQ(model.order.size(), 9u + 16u);
    EXPECT_EQ(model.order[9], (DiagramObject{DiagramObjectKind::Arrow, 0}));
}

TEST(StateDiagrams, EsmDiagram) {
    const DiagramModel two = BuildEsmDiagram(2);
    ASSERT_EQ(two.boxes.size(), 4u + 9u);
    // At scale 2 the first ESM state box spans y 3 to 47, and the IP arrow leaves its bottom edge
    // at y 47.
    EXPECT_DOUBLE_EQ(two.boxes[0].rect.y, 3);
    EXPECT_DOUBLE_EQ(two.boxes[0].rect.Bottom(), 47);
    const DiagramArrow& ip = two.arrows[2];
    ExpectPoint(ip.points[0], 180, 47);
    ExpectPoint(ip.points[1], 180, 140);
    EXPECT_EQ(ip.colour, DiagramColours::HotPink);
    const DiagramBox& ipLabel = two.boxes[4 + 2];
    EXPECT_EQ(ipLabel.text, "IP");
    // A label sits one unit right of its arrow's start, 180 + 1 = 181, at the y given here.
    EXPECT_DOUBLE_EQ(ipLabel.rect.x, 181);
    EXPECT_DOUBLE_EQ(ipLabel.rect.y, 80);

    const DiagramModel one = BuildEsmDiagram(1);
    // These are the start x values of the nine arrows at scale 1, listed in label order; each
    // label box is at x + 1.
    const double xs[] = {20, 50, 90, 50, 90, 120, 160, 90, 120};
    const char* labels[] = {"OI", "PI", "IP", "OP", "PS", "SP", "SI", "SO", "OS"};
    for (int i = 0; i < EsmArrowCount; ++i) {
        EXPECT_DOUBLE_EQ(one.arrows[static_cast<std::size_t>(i)].points[0].x, xs[i]) << i;
        EXPECT_EQ(one.boxes[static_cast<std::size_t>(EsmStateCount + i)].text, labels[i]);
        EXPECT_DOUBLE_EQ(one.boxes[static_cast<std::size_t>(EsmStateCount + i)].rect.x, xs[i] + 1);
    }
    EXPECT_EQ(one.arrows[0].colour, DiagramColours::DeepSkyBlue);
    EXPECT_EQ(one.arrows[7].colour, DiagramColours::HotPink);
    EXPECT_EQ(one.boxes[3].text, " Operation");
    // There are four state boxes, then an arrow-and-label pair for each of the 9 arrows: order[4]
    // is arrow 0 and order[5] is its label box 4.
    ASSERT_EQ(one.order.size(), 4u + 18u);
    EXPECT_EQ(one.order[4], (DiagramObject{DiagramObjectKind::Arrow, 0}));
    EXPECT_EQ(one.order[5], (DiagramObject{DiagramObjectKind::Box, 4}));
}
