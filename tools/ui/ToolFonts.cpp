/*
 * Builds a pixel-sized font whose family list falls back through common CJK faces when the first
 * one is not installed.
 */
#include "ToolFonts.h"

#include <QStringList>

QFont CjkFont(int pixelHeight, int weight) {
    QFont font;
    font.setFamilies(
        {QString::fromUtf8("宋体"), "SimSun", "Noto Sans CJK SC", "WenQuanYi Micro Hei", "Droid Sans Fallback"});
    font.setPixelSize(pixelHeight);
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setStyleHint(QFont::SansSerif);
    return font;
}
