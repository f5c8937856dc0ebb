#pragma once
// The one font of every dialog: "宋体" 9 points, falling back to the installed CJK fonts.
#include <QFont>

// "宋体" first, then Song-style and other CJK families, so Chinese text renders wherever "宋体" is missing.
// Sized in pixels (9 points at 96 dpi) because the dialogs are laid out in pixels.
QFont dialogFont();
