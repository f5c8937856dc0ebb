#include "dialog_font.h"

#include <QStringList>

QFont dialogFont()
{
    QFont font;
    // AR PL UMing is a Ming (Song) face with the same 12-pixel cell as "宋体"; the Noto families cover
    // machines without it, at the price of taller lines.
    font.setFamilies({ QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("AR PL UMing CN"),
        QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Serif CJK SC"), QStringLiteral("WenQuanYi Zen Hei"),
        QStringLiteral("Droid Sans Fallback") });
    font.setPixelSize(12);
    font.setStyleHint(QFont::SansSerif);
    return font;
}
