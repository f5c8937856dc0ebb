#pragma once
// The two list options of the file manager's detail lists: grid lines between the cells, and whether a
// selected row is highlighted across all its columns or only in its name column. Selection itself stays by
// whole rows either way, so what the commands work on does not change.
class QAbstractItemView;
class QColor;

// Installs a look on a list of the standard item delegate (the local lists and the FTP list); a view that is
// not a detail list (icons, list) keeps its look, since grid lines and row highlighting mean nothing there.
void applyListLook(QAbstractItemView* view, bool gridLines, bool rowSelect);
// Whether the view shows grid lines / highlights whole rows (what applyListLook last set; false / true when
// never set).
bool showsGridLines(const QAbstractItemView* view);
bool highlightsWholeRows(const QAbstractItemView* view);
// The colour of the grid lines.
QColor gridLineColour(const QAbstractItemView* view);
