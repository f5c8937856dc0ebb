#pragma once
// One entry of a local pane, kept small (a folder may hold 100,000 of them), and the orders the pane
// sorts its entries in. Names are the lossless name type (util/native_name.h).
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

struct PaneItem {
    QString name; // the entry's own name, lossless
    qint64 size = 0; // bytes; 0 for folders
    qint64 modified = 0; // milliseconds since 1970, UTC
    bool folder = false; // a folder, or a link to one
    bool link = false;

    bool sameContent(const PaneItem& other) const
    {
        return size == other.size && modified == other.modified && folder == other.folder && link == other.link;
    }
};
using PaneItems = std::vector<PaneItem>;

// The detail columns of the report view.
namespace PaneColumn {
enum : int { Name = 0, Size = 1, Type = 2, Modified = 3, Count = 4 };
}

// How the list is ordered: sorted mode (folders first, then natural name order) until a column header is
// clicked; then by the signed, 1-based column number, negative for descending.
struct PaneSort {
    bool sortedMode = true;
    int column = 1;
    bool operator==(const PaneSort&) const = default;
};

// The type text of an entry ("文件夹" for folders, the MIME type's description otherwise), cached by
// extension. One instance per thread.
class TypeNamer {
public:
    QString typeOf(const PaneItem& item);

private:
    QHash<QString, QString> m_bySuffix;
};

// "0 KB" for an empty file, "1 KB" for 1 to 1024 bytes, then whole KB rounded up with group separators.
QString sizeText(qint64 bytes);
// The modification time as the list shows it, in local time.
QString modifiedText(qint64 msecsSinceEpoch);

// A key whose plain comparison gives the natural order of names: case folded, digit runs by their value
// ("a2" before "a10").
QString naturalSortKey(const QString& displayText);

// Sorts items in place by sort; types names the types for the type column. Never leaves two different
// names "equal": ties fall back to the raw names, so the order is the same on every run.
void sortPaneItems(PaneItems& items, const PaneSort& sort, TypeNamer& types);
