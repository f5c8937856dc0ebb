/*
 * Turns pane entries into the text the list shows (type, size, time) and puts them in order.
 * sortPaneItems first builds one SortKey per entry, using naturalSortKey for names and a TypeNamer
 * for type text. It then sorts a vector of indexes against those keys and moves the entries into
 * the new order once. TypeNamer caches its answer per lower-cased extension, so each extension
 * reaches the MIME database once per instance.
 */
#include "filemanager/panes/pane_item.h"

#include "util/native_name.h"

#include <QDateTime>
#include <QLocale>
#include <QMimeDatabase>

#include <algorithm>
#include <numeric>

QString TypeNamer::typeOf(const PaneItem& item)
{
    if (item.folder)
        return QStringLiteral("文件夹");
    const qsizetype dot = item.name.lastIndexOf(QLatin1Char('.'));
    // dot > 0 makes a leading-dot name such as ".profile" use its whole name as key, and the size
    // check does the same for a name ending in a dot.
    const bool hasSuffix = dot > 0 && dot + 1 < item.name.size();
    // Names without an extension (Makefile, README) may still have a type of their own.
    const QString key = (hasSuffix ? item.name.mid(dot) : item.name).toLower();
    auto found = m_bySuffix.constFind(key);
    if (found != m_bySuffix.constEnd())
        return *found;
    static const QMimeDatabase database;
    // The probe is a whole file name: the key ".txt" is looked up as "x.txt", and a name without
    // an extension is probed as it is.
    const QString probe = hasSuffix ? QStringLiteral("x") + key : key;
    QString text;
    if (!hasRawBytes(probe)) {
        const QList<QMimeType> types = database.mimeTypesForFileName(probe);
        if (!types.isEmpty())
            text = types.first().comment();
    }
    // Fallback texts are cached as well, so an unknown extension costs one lookup per key, not one
    // per entry.
    if (text.isEmpty())
        text = hasSuffix ? displayName(item.name.mid(dot + 1)).toUpper() + QStringLiteral(" 文件")
                         : QStringLiteral("文件");
    m_bySuffix.insert(key, text);
    return text;
}

QString sizeText(qint64 bytes)
{
    static const QLocale grouped(QLocale::English);
    // The integer division rounds up: 1 byte gives 1, 1024 gives 1, 1025 gives 2. The fixed
    // English locale always groups with commas, so 1,536,000 bytes shows as "1,500 KB".
    const qint64 kb = bytes <= 0 ? 0 : (bytes + 1023) / 1024;
    return grouped.toString(kb) + QStringLiteral(" KB");
}

QString modifiedText(qint64 msecsSinceEpoch)
{
    return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString naturalSortKey(const QString& displayText)
{
    const QString folded = displayText.toCaseFolded();
    QString key;
    key.reserve(folded.size() + 4);
    const qsizetype n = folded.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = folded.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            key.append(c);
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < n && folded.at(end) >= QLatin1Char('0') && folded.at(end) <= QLatin1Char('9'))
            ++end;
        // Leading zeros are dropped but one digit always stays: "007" keeps "7" and "000" keeps
        // "0". So "a007" and "a7" get the same key and are ordered by the raw-name tie-break in
        // sortPaneItems.
        qsizetype start = i;
        while (start + 1 < end && folded.at(start) == QLatin1Char('0'))
            ++start;
        // A number sorts before any text and, among numbers, a shorter one (fewer digits) first.
        key.append(QChar(u'\x01'));
        // The length character is 0x20 plus the digit count. "a7" becomes "a", \x01, '!', "7" and
        // "a10" becomes "a", \x01, '"', "10". Since 0x21 < 0x22, a7 comes first. The cap keeps the
        // sum within one char16_t.
        key.append(QChar(static_cast<char16_t>(0x20 + std::min<qsizetype>(end - start, 0xFFDF))));
        key.append(QStringView(folded).mid(start, end - start));
        i = end;
    }
    return key;
}

namespace {

struct SortKey {
    QString text; // natural key, display text or type text, by the order
    qint64 number = 0; // size or time
};

// The last tie-break, case-sensitive on the raw names, so entries whose keys are equal still get a
// fixed order.
int compareRaw(const PaneItem& a, const PaneItem& b)
{
    return QStringView(a.name).compare(QStringView(b.name), Qt::CaseSensitive);
}

int sign(qint64 v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

} // namespace

void sortPaneItems(PaneItems& items, const PaneSort& sort, TypeNamer& types)
{
    // The sign of column only sets the direction, and its size picks the key: 1 name, 2 size, 3
    // type, 4 modified. Any other value fills no key, so entries are ordered by raw name alone.
    const int column = std::abs(sort.column);
    const size_t n = items.size();
    std::vector<SortKey> keys(n);
    for (size_t i = 0; i < n; ++i) {
        const PaneItem& item = items[i];
        SortKey& key = keys[i];
        if (sort.sortedMode) {
            key.text = naturalSortKey(hasRawBytes(item.name) ? displayName(item.name) : item.name);
        } else if (column == 1) {
            key.text = hasRawBytes(item.name) ? displayName(item.name) : item.name;
        } else if (column == 2) {
            key.number = item.size;
        } else if (column == 3) {
            key.text = types.typeOf(item);
        } else if (column == 4) {
            key.number = item.modified;
        }
    }
    // Folders are grouped first in sorted mode and for name, size and time. The type column
    // compares type text only.
    const bool foldersFirst = sort.sortedMode || column == 1 || column == 2 || column == 4;
    const bool byText = sort.sortedMode || column == 1 || column == 3;
    const bool byNumber = !sort.sortedMode && (column == 2 || column == 4);
    // Descending flips the whole comparison, so the folder grouping and the raw-name tie-break are
    // reversed as well.
    const bool descending = !sort.sortedMode && sort.column < 0;
    auto compare = [&](size_t x, size_t y) {
        const PaneItem& a = items[x];
        const PaneItem& b = items[y];
        if (foldersFirst && a.folder != b.folder)
            return a.folder ? -1 : 1;
        if (byText) {
            if (int c = QStringView(keys[x].text).compare(QStringView(keys[y].text), Qt::CaseSensitive))
                return c;
        } else if (byNumber) {
            if (int c = sign(keys[x].number - keys[y].number))
                return c;
        }
        return compareRaw(a, b);
    };
    // Sorting indexes keeps keys[i] paired with items[i] throughout. Each PaneItem is then moved
    // just once, in the loop below.
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t { 0 });
    std::sort(order.begin(), order.end(), [&](size_t x, size_t y) {
        const int c = compare(x, y);
        return descending ? c > 0 : c < 0;
    });
    PaneItems sorted;
    sorted.reserve(n);
    for (size_t index : order)
        sorted.push_back(std::move(items[index]));
    items = std::move(sorted);
}
