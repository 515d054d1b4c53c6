/*
 * Checks CSelfResizeWindow. Init records the window's current size as the reference and keeps the
 * child controls whose ids fall in the given range. ResizeControls later scales each kept control
 * by the ratio of the current size to that reference. The tests cover the state before Init,
 * scaling with truncation, a failed Init and a zero reference size.
 */
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <gtest/gtest.h>

#include "core/ui/SelfResizeWindow.h"

namespace {

// Makes a button owned by parent, tags it with the id that Init filters on, and places it in
// parent coordinates.
QPushButton* AddButton(QWidget* parent, int id, const QRect& geometry) {
    auto* button = new QPushButton(parent);
    SetControlId(button, id);
    button->setGeometry(geometry);
    return button;
}

// The current-loop page passes 10 and 10 to the constructor and 1 to 61216 to Init.
class Page : public QWidget, public CSelfResizeWindow {
public:
    Page() : CSelfResizeWindow(10, 10) {}
};

TEST(SelfResizeWindow, StartsWithTheScreenSizeAndNoWindow) {
    Page page;
    EXPECT_EQ(page.ReferenceSize(), QGuiApplication::primaryScreen()->size());
    EXPECT_EQ(page.Window(), nullptr);
    EXPECT_FALSE(page.ResizeControls());
}

TEST(SelfResizeWindow, ScalesInFloatingPointAndTruncates) {
    Page page;
    page.resize(400, 300);
    QPushButton* inRange = AddButton(&page, 1001, QRect(10, 20, 100, 25));
    QPushButton* beyond = AddButton(&page, 61217, QRect(30, 40, 10, 10));
    ASSERT_TRUE(page.Init(&page, 1, 61216));
    EXPECT_EQ(page.ReferenceSize(), QSize(400, 300));
    EXPECT_EQ(page.Controls().size(), 1u);

    page.resize(600, 450);
    ASSERT_TRUE(page.ResizeControls());
    // The size grows by 1.5 on both axes, so (10, 20, 100, 25) becomes left 15, top 30, right 110
    // × 1.5 = 165 and bottom 45 × 1.5 = 67.5, truncated to 67.
    EXPECT_EQ(RectInDialog(inRange, &page), (ClientRect{15, 30, 165, 67}));
    EXPECT_EQ(RectInDialog(beyond, &page), (ClientRect{30, 40, 40, 50})) << "outside the id range";

    page.resize(333, 211);
    page.ResizeControls();
    page.resize(400, 300);
    page.ResizeControls();
    // Scaling by 333/400 and back would give 10 → 8 → 9 if each resize compounded the last. The
    // exact 10 shows that every resize starts from the rects kept at Init.
    EXPECT_EQ(RectInDialog(inRange, &page), (ClientRect{10, 20, 110, 45}));
}

// A failed Init leaves the window, the kept controls and the reference size from the earlier Init
// untouched.
TEST(SelfResizeWindow, InitWithNoWindowFailsAndKeepsThePreviousOne) {
    Page page;
    page.resize(400, 300);
    AddButton(&page, 5, QRect(10, 20, 100, 25));
    ASSERT_TRUE(page.Init(&page, 1, 61216));
    EXPECT_FALSE(page.Init(nullptr, 1, 61216));
    EXPECT_EQ(page.Window(), &page);
    EXPECT_EQ(page.Controls().size(), 1u);
    EXPECT_EQ(page.ReferenceSize(), QSize(400, 300));
}

// A 0 × 0 reference gives no ratio to scale by, so ResizeControls reports false and the button
// stays where it was.
TEST(SelfResizeWindow, AnEmptyReferenceSizeMovesNothing) {
    Page page;
    page.resize(0, 0);
    QPushButton* button = AddButton(&page, 5, QRect(10, 20, 100, 25));
    ASSERT_TRUE(page.Init(&page, 1, 61216));
    page.resize(600, 450);
    EXPECT_FALSE(page.ResizeControls());
    EXPECT_EQ(RectInDialog(button, &page), (ClientRect{10, 20, 110, 45}));
}

} // namespace
