/*
 * Tests CControlChange. It records each registered control's rectangle in dialog coordinates, with
 * the dialog's size as the reference, and ResizeControls places each control by scaling that
 * recorded rectangle to the new size. The cases cover integer scaling, an exact return to the
 * reference size after several resizes, a zero reference size, and ids with no control or controls
 * deleted after they were registered. Init must come before AddControl: without it, nothing is
 * registered.
 */
#include <QGroupBox>
#include <QPushButton>
#include <gtest/gtest.h>

#include "core/ui/ControlChange.h"

namespace {

// Right and bottom are left + width and top + height. QRect(10, 20, 100, 25) gives {10, 20, 110,
// 45}.
ClientRect RectOf(QWidget* control, QWidget* dialog) {
    return RectInDialog(control, dialog);
}

QPushButton* AddButton(QWidget* parent, int id, const QRect& geometry) {
    auto* button = new QPushButton(parent);
    SetControlId(button, id);
    button->setGeometry(geometry);
    return button;
}

struct ResizeCase {
    int cx, cy;
    ClientRect expected;
};

void PrintTo(const ResizeCase& c, std::ostream* os) {
    *os << c.cx << "x" << c.cy << " -> {" << c.expected.left << ", " << c.expected.top << ", " << c.expected.right
        << ", " << c.expected.bottom << "}";
}

class ControlChangeCases : public ::testing::TestWithParam<ResizeCase> {};

// A dialog captured at 400 × 300 with a control at (10, 20, 110, 45).
TEST_P(ControlChangeCases, ScalesFromTheReferenceInIntegers) {
    QWidget dialog;
    dialog.resize(400, 300);
    QPushButton* button = AddButton(&dialog, 1001, QRect(10, 20, 100, 25));
    CControlChange change;
    change.Init(&dialog);
    change.AddControl(1001, 0, 1, 2, 3);
    ASSERT_EQ(change.Entries().size(), 1u);
    EXPECT_EQ(change.Entries()[0].rect, (ClientRect{10, 20, 110, 45}));
    EXPECT_EQ(change.Entries()[0].anchors[3], 3);

    change.ResizeControls(GetParam().cx, GetParam().cy);
    EXPECT_EQ(RectOf(button, &dialog), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(DesignNumbers, ControlChangeCases,
                         ::testing::Values(ResizeCase{800, 600, {20, 40, 220, 90}},
                                           ResizeCase{399, 299, {9, 19, 109, 44}},
                                           ResizeCase{400, 300, {10, 20, 110, 45}}),
                         [](const auto& info) {
                             return "To" + std::to_string(info.param.cx) + "x" + std::to_string(info.param.cy);
                         });

// Every resize scales from the recorded rectangle, not the current one, so the loss at sizes such
// as 1 × 1 does not pile up. Going back to 400 × 300 gives the first rectangles again. The inner
// button's (7, 13) inside the group at (50, 60) is (57, 73) in the dialog.
TEST(ControlChange, ShrinkingAndGrowingBackRestoresTheRectanglesExactly) {
    QWidget dialog;
    dialog.resize(400, 300);
    QGroupBox* group = new QGroupBox(&dialog);
    group->setGeometry(50, 60, 200, 150);
    SetControlId(group, 2000);
    QPushButton* inner = AddButton(group, 2001, QRect(7, 13, 61, 23)); // dialog (57, 73, 118, 96)
    QPushButton* outer = AddButton(&dialog, 2002, QRect(333, 277, 41, 19));
    CControlChange change;
    change.Init(&dialog);
    for (int id : {2000, 2001, 2002})
        change.AddControl(id, 0, 1, 2, 3);
    EXPECT_EQ(RectOf(inner, &dialog), (ClientRect{57, 73, 118, 96}));
    for (auto [cx, cy] : {std::pair{123, 77}, {997, 613}, {401, 299}, {1, 1}})
        change.ResizeControls(cx, cy);
    change.ResizeControls(400, 300);
    EXPECT_EQ(RectOf(group, &dialog), (ClientRect{50, 60, 250, 210}));
    EXPECT_EQ(RectOf(inner, &dialog), (ClientRect{57, 73, 118, 96}));
    EXPECT_EQ(RectOf(outer, &dialog), (ClientRect{333, 277, 374, 296}));
}

// With a zero reference size there is nothing to scale from, and the control keeps its place. A
// CControlChange with no Init, or Init on null, ignores resizes and registers nothing.
TEST(ControlChange, AnEmptyReferenceSizeMovesNothing) {
    QWidget dialog;
    dialog.resize(0, 0);
    QPushButton* button = AddButton(&dialog, 5, QRect(10, 20, 100, 25));
    CControlChange change;
    change.Init(&dialog);
    ASSERT_TRUE(change.ReferenceSize().isEmpty());
    change.AddControl(5, 0, 1, 2, 3);
    change.ResizeControls(800, 600);
    EXPECT_EQ(RectOf(button, &dialog), (ClientRect{10, 20, 110, 45}));

    CControlChange never;
    never.ResizeControls(800, 600); // neither Init nor controls
    never.Init(nullptr);
    never.AddControl(5, 0, 1, 2, 3);
    EXPECT_TRUE(never.Entries().empty());
}

// Id 6 has no control, so it gets no entry. Control 7 is deleted after it is registered, and
// ResizeControls passes over it. Control 8, at (200, 100, 250, 120), doubles to (400, 200, 500,
// 240).
TEST(ControlChange, UnknownIdsAreNotRegisteredAndVanishedControlsAreSkipped) {
    QWidget dialog;
    dialog.resize(400, 300);
    QPushButton* gone = AddButton(&dialog, 7, QRect(10, 20, 100, 25));
    QPushButton* kept = AddButton(&dialog, 8, QRect(200, 100, 50, 20));
    CControlChange change;
    change.Init(&dialog);
    change.AddControl(6, 0, 1, 2, 3);
    change.AddControl(7, 0, 1, 2, 3);
    change.AddControl(8, 0, 1, 2, 3);
    EXPECT_EQ(change.Entries().size(), 2u);
    delete gone;
    change.ResizeControls(800, 600);
    EXPECT_EQ(RectOf(kept, &dialog), (ClientRect{400, 200, 500, 240}));
}

} // namespace
