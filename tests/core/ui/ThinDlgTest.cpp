/*
 * Checks the single in-progress popup. CreateInProgressPopup makes it once under the main frame
 * and publishes it through the guarded InProgressPopup pointer. ShowAt and HidePopup put it on and
 * take it off the screen, and InProgressScope shows it for the length of a block.
 */
#include <QLabel>
#include <QMainWindow>
#include <gtest/gtest.h>
#include <memory>

#include "tests/support/QtWait.h"
#include "core/ui/ThinDlg.h"

namespace {

class ThinDlg : public ::testing::Test {
protected:
    // The popup is shared by every test, so it is destroyed after each one to let the next test
    // build its own.
    void TearDown() override { DestroyInProgressPopup(); }
};

TEST_F(ThinDlg, TheMainFrameMakesOneHiddenHintPopup) {
    QMainWindow frame;
    CThinDlg* popup = CreateInProgressPopup(&frame);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(InProgressPopup.data(), popup);
    // A second create with the popup still alive returns the same object instead of making
    // another.
    EXPECT_EQ(CreateInProgressPopup(&frame), popup) << "made only when it does not exist yet";
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(popup->windowTitle().toStdString(), "Hint");
    bool hasText = false;
    for (QLabel* label : popup->findChildren<QLabel*>())
        hasText = hasText || label->text() == "In progress . . . ";
    EXPECT_TRUE(hasText);
}

TEST_F(ThinDlg, ShowAtPaintsItTopmostAtThePointBeforeReturning) {
    QMainWindow frame;
    CThinDlg* popup = CreateInProgressPopup(&frame);
    QSize size = popup->size();
    int paintsBefore = popup->PaintCount();
    popup->ShowAt(QPoint(300, 200));
    EXPECT_TRUE(popup->isVisible());
    EXPECT_TRUE(popup->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(popup->frameGeometry().topLeft(), QPoint(300, 200));
    EXPECT_EQ(popup->size(), size);
    // ShowAt paints before it returns, so the popup is already on screen when the caller then
    // blocks the event loop.
    EXPECT_GT(popup->PaintCount(), paintsBefore) << "painted before the blocking work starts";
    popup->HidePopup();
    EXPECT_FALSE(popup->isVisible());
}

TEST_F(ThinDlg, ScopeShowsThePopupAroundTheWork) {
    QMainWindow frame;
    CThinDlg* popup = CreateInProgressPopup(&frame);
    {
        InProgressScope scope(QPoint(120, 80));
        EXPECT_TRUE(popup->isVisible());
        EXPECT_EQ(popup->frameGeometry().topLeft(), QPoint(120, 80));
    }
    EXPECT_FALSE(popup->isVisible());
}

// Destroying the frame takes the popup with it, so the guarded pointer reads null. A later scope
// must then find no popup and do nothing.
TEST_F(ThinDlg, PointerReadsNullOnceTheFrameIsGoneAndScopesThenDoNothing) {
    auto frame = std::make_unique<QMainWindow>();
    CreateInProgressPopup(frame.get());
    frame.reset();
    EXPECT_TRUE(InProgressPopup.isNull());
    InProgressScope scope(QPoint(10, 10));
    ProcessPendingEvents();
}

} // namespace
