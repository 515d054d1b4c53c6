/*
 * Maps the numbered visual looks of the menu commands to a Qt style and palette and applies them
 * to the whole application. VisualLooks holds the fixed table of command, look number, group
 * caption and item caption, and the two Find functions scan it linearly. ApplyVisualLook accepts
 * only numbers found in that table. It remembers the style active at its first call as the native
 * one, picks a Scheme, switches the style and sets the palette, then records the number for
 * CurrentVisualLook.
 */
#include "shell/VisualLooks.h"

#include "shell/CommandIds.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace {
// Stays 0, the native look, until an ApplyVisualLook call succeeds.
int currentLook = 0;
// Captured once, before any style change, so look 0 can return to the style the program started
// with.
QString nativeStyleName;

// ApplyVisualLook tests only window, so an invalid window colour means base, text and highlight
// are ignored too.
struct Scheme {
    const char* style; // nullptr: the native style
    QColor window;     // invalid: the style's own palette
    QColor base;
    QColor text;
    QColor highlight;
};

Scheme SchemeFor(int look) {
    const QColor none;
    switch (look) {
    case 0:
        return {nullptr, none, none, none, none};
    case 1: // Office 2000, XP, 2003, Visual Studio 2005: the classic look
    case 2:
    case 3:
    case 4:
        return {"Windows", none, none, none, none};
    case 6: // the black and dark styles
    case 14:
    case 17:
    case 21:
        return {"Fusion", QColor(53, 56, 62), QColor(37, 39, 43), QColor(226, 226, 226), QColor(56, 120, 200)};
    case 5: // blue styles
    case 13:
    case 18:
        return {"Fusion", QColor(214, 226, 242), QColor(255, 255, 255), QColor(20, 30, 45), QColor(51, 110, 190)};
    case 8: // aqua
        return {"Fusion", QColor(210, 236, 240), QColor(255, 255, 255), QColor(20, 40, 45), QColor(30, 140, 160)};
    case 7: // silver and light grey
    case 15:
    case 20:
        return {"Fusion", QColor(226, 228, 232), QColor(255, 255, 255), QColor(25, 25, 25), QColor(90, 110, 140)};
    case 10: // Visual Studio 2008 / 2010, Windows 7, VS 2012 light, Office 2013 white
    case 11:
    case 12:
    case 16:
    case 19:
        return {"Fusion", none, none, none, none};
    default:
        return {"?", none, none, none, none};
    }
}
} // namespace

// Built once on first use. The numbers are not in ascending order (0 is fifth, 12 follows 15), so
// lookups scan the list instead of indexing it. An empty group caption marks an entry that stands
// on its own.
const std::vector<VisualLook>& VisualLooks() {
    static const std::vector<VisualLook> looks = {
        {ID_VIEW_APPLOOK_OFF_2000, 1, "", "Office &2000"},
        {ID_VIEW_APPLOOK_OFF_XP, 2, "", "Office &XP"},
        {ID_VIEW_APPLOOK_OFF_2003, 3, "", "Office 200&3"},
        {ID_VIEW_APPLOOK_VS_2005, 4, "", "Visual Studio 200&5"},
        {ID_VIEW_APPLOOK_WIN_XP, 0, "", "&Windows Native"},
        {ID_VIEW_APPLOOK_2007_BLUE, 5, "Office 200&7", "&Blue Style"},
        {ID_VIEW_APPLOOK_2007_BLACK, 6, "Office 200&7", "B&lack Style"},
        {ID_VIEW_APPLOOK_2007_SILVER, 7, "Office 200&7", "&Silver Style"},
        {ID_VIEW_APPLOOK_2007_AQUA, 8, "Office 200&7", "&Aqua Style"},
        {ID_VIEW_APPLOOK_VS_2008, 10, "", "Visual Studio 200&8"},
        {ID_VIEW_APPLOOK_VS_2010, 11, "", "Visual Studio 20&10"},
        {ID_VIEW_APPLOOK_2010_BLUE, 13, "Office 201&0", "&Blue Style"},
        {ID_VIEW_APPLOOK_2010_BLACK, 14, "Office 201&0", "B&lack Style"},
        {ID_VIEW_APPLOOK_2010_SILVER, 15, "Office 201&0", "&Silver Style"},
        {ID_VIEW_APPLOOK_WIN7, 12, "", "Window&s 7"},
        {ID_VIEW_APPLOOK_VS_2012_LIGHT, 16, "Visual Studi&o 2012", "&Light Style"},
        {ID_VIEW_APPLOOK_VS_2012_DARK, 17, "Visual Studi&o 2012", "&Dark Style"},
        {ID_VIEW_APPLOOK_VS_2012_BLUE, 18, "Visual Studi&o 2012", "&Blue Style"},
        {ID_VIEW_APPLOOK_2013_WHITE, 19, "Office 20&13", "&White Style"},
        {ID_VIEW_APPLOOK_2013_LIGHT_GRAY, 20, "Office 20&13", "&Light Gray Style"},
        {ID_VIEW_APPLOOK_2013_DARK_GRAY, 21, "Office 20&13", "&Dark Gray Style"},
    };
    return looks;
}

// The returned pointer points into the static table and stays valid for the program's life; an
// unknown command yields nullptr.
const VisualLook* FindLookByCommand(int commandId) {
    for (const auto& look : VisualLooks())
        if (look.commandId == commandId)
            return &look;
    return nullptr;
}

const VisualLook* FindLookByNumber(int number) {
    for (const auto& look : VisualLooks())
        if (look.look == number)
            return &look;
    return nullptr;
}

bool ApplyVisualLook(int look) {
    if (!FindLookByNumber(look))
        return false;
    // Under a QCoreApplication without widgets the cast fails and nothing changes.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        return false;
    if (nativeStyleName.isEmpty() && QApplication::style())
        nativeStyleName = QApplication::style()->name();
    Scheme scheme = SchemeFor(look);
    // Look 0 has a null style and takes the native name. If that name is empty the style is left
    // as is, and an already active style is not created again.
    QString styleName = scheme.style ? QString::fromLatin1(scheme.style) : nativeStyleName;
    // A style the Qt build lacks leaves the current one.
    if (!styleName.isEmpty() && QStyleFactory::keys().contains(styleName, Qt::CaseInsensitive) &&
        QApplication::style()->name().compare(styleName, Qt::CaseInsensitive) != 0)
        QApplication::setStyle(QStyleFactory::create(styleName));
    // Starting from the style's standard palette means a look without colours, such as 10, drops
    // the colours a dark look like 6 had set.
    QPalette palette = QApplication::style()->standardPalette();
    if (scheme.window.isValid()) {
        palette.setColor(QPalette::Window, scheme.window);
        palette.setColor(QPalette::Button, scheme.window);
        palette.setColor(QPalette::Base, scheme.base);
        palette.setColor(QPalette::AlternateBase, scheme.window);
        palette.setColor(QPalette::WindowText, scheme.text);
        palette.setColor(QPalette::ButtonText, scheme.text);
        palette.setColor(QPalette::Text, scheme.text);
        palette.setColor(QPalette::Highlight, scheme.highlight);
        // Highlighted text is white in every coloured scheme.
        palette.setColor(QPalette::HighlightedText, Qt::white);
    }
    QApplication::setPalette(palette);
    // Set only on success, so a rejected number leaves CurrentVisualLook at the previous look.
    currentLook = look;
    return true;
}

int CurrentVisualLook() {
    return currentLook;
}
