#pragma once
// The window's command icons: the desktop theme's icon by its name, or the style's own when the theme has none.
#include <QApplication>
#include <QIcon>
#include <QStyle>

inline QIcon themeIcon(const char* name, QStyle::StandardPixmap fallback)
{
    return QIcon::fromTheme(QLatin1String(name), QApplication::style()->standardIcon(fallback));
}
