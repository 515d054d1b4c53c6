#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <string>

#include "core/ui/KeysThatStartNothing.h"

namespace {

// A dialog whose buttons would take Return (auto-default, and one the default), with an edit
// field; one more button is made after the keys are taken.
struct KeyDialog {
    QDialog dialog;
    QPushButton* before = nullptr;
    QPushButton* later = nullptr;
    QLineEdit* edit = nullptr;
    int clicks = 0;
    int editReturns = 0;

    KeyDialog() {
        auto* layout = new QVBoxLayout(&dialog);
        before = new QPushButton("Before", &dialog);
        before->setDefault(true);
        edit = new QLineEdit(&dialog);
        layout->addWidget(before);
        layout->addWidget(edit);
        KeysThatStartNothing::Install(&dialog, {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape});
        auto* holder = new QWidget(&dialog);
        later = new QPushButton("Later", holder);
        later->setAutoDefault(true);
        layout->addWidget(holder);
        for (QPushButton* b : {before, later})
            QObject::connect(b, &QPushButton::clicked, [this] { ++clicks; });
        QObject::connect(edit, &QLineEdit::returnPressed, [this] { ++editReturns; });
        dialog.show();
        dialog.activateWindow();
    }
};

TEST(KeysThatStartNothing, NoButtonAndNoDialogActsOnThem) {
    KeyDialog d;
    for (QWidget* target : {static_cast<QWidget*>(d.before), static_cast<QWidget*>(d.later),
                            static_cast<QWidget*>(d.edit), static_cast<QWidget*>(&d.dialog)})
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            SCOPED_TRACE(target->metaObject()->className() + std::string(" key ") + std::to_string(key));
            target->setFocus();
            QTest::keyClick(target, key);
        }
    EXPECT_EQ(d.clicks, 0);
    EXPECT_TRUE(d.dialog.isVisible()) << "Esc closed the dialog";
    // The edit field still has its own Return, once per Return and Enter.
    EXPECT_EQ(d.editReturns, 2);
}

TEST(KeysThatStartNothing, OtherKeysAndOtherWindowsKeepTheirMeaning) {
    KeyDialog d;
    QTest::keyClick(d.later, Qt::Key_Space);
    EXPECT_EQ(d.clicks, 1);

    QDialog other;
    auto* button = new QPushButton("Other", &other);
    button->setDefault(true);
    int otherClicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++otherClicks; });
    other.show();
    QTest::keyClick(button, Qt::Key_Return);
    EXPECT_EQ(otherClicks, 1);
}

} // namespace
