/*
 * Keeps the whole file in memory as a list of lines, each holding its raw bytes plus a kind, name
 * and value parsed from the GBK-decoded text. The constructor reads the file once and hands the
 * bytes to setContent, which splits them at LF and passes each line to parseLine. Reads use
 * findSection, which picks the first header of a name and bounds it by the next header, and
 * findKey, which picks the first matching key inside that range. Changes build a new raw GBK line
 * and parse it again, so raw bytes and parsed fields always agree. save writes content() back
 * unless the load failed.
 */
#include "storage/ini_file.h"

#include "storage/atomic_save.h"
#include "util/gbk.h"

#include <QFile>
#include <QFileInfo>
#include <optional>

namespace {
// Settings files are small; anything this large is not one, and is not read into memory.
constexpr qint64 kMaxFileSize = 64 * 1024 * 1024;

// Line feed is not in the set because setContent has already split lines at it; carriage return
// is, so a stray CR left inside a line is trimmed like a blank.
bool isBlankChar(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f' || c == u'\r';
}

// Trims the white space a private-profile reader trims (ASCII blanks only, so an ideographic space
// that belongs to a Chinese value stays).
QString trimBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Example: " \tname = x\r" trims to "name = x"; an all-blank text gives an empty string.
    while (begin < end && isBlankChar(text[begin]))
        ++begin;
    while (end > begin && isBlankChar(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

bool isQuoted(const QString& text)
{
    // Both ends must be the same quote character and the text must hold at least two characters:
    // "\"a'" and a lone "\"" are not quoted.
    return text.size() >= 2 && text.front() == text.back() && (text.front() == u'"' || text.front() == u'\'');
}

QString unquote(const QString& stored)
{
    // Only one pair is removed: "\"\"a\"\"" becomes "\"a\"".
    return isQuoted(stored) ? stored.mid(1, stored.size() - 2) : stored;
}

// The value as written after "=": a value that reading would change (surrounding blanks, enclosing
// quotes) is wrapped in one more pair of quotes, so it reads back exactly as given.
QString quoteForWrite(const QString& value)
{
    // Example: " a" is written as "\" a\""; parseLine trims nothing from that, and unquote gives
    // back " a". "'x'" is written "\"'x'\"" and reads back as "'x'".
    if (trimBlanks(value) != value || isQuoted(value))
        return u'"' + value + u'"';
    return value;
}

bool hasLineBreak(const QString& text)
{
    return text.contains(u'\n') || text.contains(u'\r');
}

std::optional<int> parseInteger(const QString& text)
{
    // Only digits with an optional leading sign are accepted, so " 5", "5x" and "0x10" are
    // rejected rather than partly parsed.
    if (text.isEmpty())
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A sign alone ("+" or "-") is not a number; "-5" passes the scan.
        const bool sign = i == 0 && (c == u'+' || c == u'-') && text.size() > 1;
        if (!sign && (c < u'0' || c > u'9'))
            return std::nullopt;
    }
    bool ok = false;
    // A value out of int range, such as "99999999999", fails here and gives nullopt, so callers
    // fall back to their default.
    const int value = text.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}
} // namespace

IniFile::IniFile(const QString& path)
    : m_path(path)
{
    const QFileInfo info(path);
    m_exists = info.exists();
    // A missing file is not an error: the document stays empty and a later save creates the file.
    if (!m_exists)
        return;
    QFile file(path);
    // A directory, device or file over the size limit counts as unreadable, so save will refuse to
    // replace it.
    if (!info.isFile() || info.size() > kMaxFileSize) {
        m_loadFailed = true;
        m_error = QStringLiteral("%1 is not a settings file").arg(path);
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        m_loadFailed = true;
        m_error = file.errorString();
        return;
    }
    // The read is bounded by the same limit even if the file grew after the size check.
    setContent(file.read(kMaxFileSize + 1));
    // A read error after a partial read keeps the lines read so far in memory, but still blocks
    // every save.
    if (file.error() != QFileDevice::NoError) {
        m_loadFailed = true;
        m_error = file.errorString();
    }
}

IniFile::Line IniFile::parseLine(const QByteArray& raw)
{
    Line line;
    // The raw bytes are kept unchanged so content() writes unknown or untouched lines back
    // exactly.
    line.raw = raw;
    // "[", "]", ";" and "=" never occur as the second byte of a GBK character, but "]" could:
    // look for them in the decoded text.
    const QString text = trimBlanks(fromGbk(raw));
    // Comment lines stay LineKind::Other and are never matched as sections or keys.
    if (text.startsWith(u';'))
        return line;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        // A "[" without a later "]" stays Other. Text after "]" is ignored: "[a] x" is section
        // "a".
        if (close > 0) {
            line.kind = LineKind::Section;
            line.name = trimBlanks(text.mid(1, close - 1));
        }
        return line;
    }
    const qsizetype equals = text.indexOf(u'=');
    // A line that starts with "=" has no key and stays Other. Example: "Port = 21 " gives name
    // "Port", value "21".
    if (equals > 0) {
        const QString name = trimBlanks(text.left(equals));
        if (!name.isEmpty()) {
            line.kind = LineKind::Key;
            line.name = name;
            line.value = trimBlanks(text.mid(equals + 1));
        }
    }
    return line;
}

void IniFile::setContent(const QByteArray& bytes)
{
    m_lines.clear();
    // Editors that save UTF-8 may put a byte-order mark in front; read as GBK it would hide the first
    // section header, and a write would add that section a second time. It is kept, and written back.
    static const QByteArray kByteOrderMark = "\xef\xbb\xbf";
    m_byteOrderMark = bytes.startsWith(kByteOrderMark) ? kByteOrderMark : QByteArray();
    qsizetype start = m_byteOrderMark.size();
    // A last line without LF still becomes a line; a file ending in LF gets no empty line after
    // it, because start then equals the size and the loop ends.
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        const qsizetype next = end < 0 ? bytes.size() : end + 1;
        if (end < 0)
            end = bytes.size();
        qsizetype stop = end;
        // Only one CR before the LF is removed. Example: "a\r\nb" gives lines "a" and "b", and
        // content() writes them back as "a\r\nb\r\n".
        if (stop > start && bytes[stop - 1] == '\r')
            --stop;
        m_lines.append(parseLine(bytes.mid(start, stop - start)));
        start = next;
    }
}

QByteArray IniFile::content() const
{
    QByteArray out = m_byteOrderMark;
    for (const Line& line : m_lines) {
        out += line.raw;
        // Every line, the last included, is followed by CR LF, so a file without a final line
        // break gains one when saved.
        out += "\r\n";
    }
    return out;
}

IniFile::Range IniFile::findSection(const QString& section) const
{
    const QString name = trimBlanks(section);
    Range range;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const Line& line = m_lines[i];
        if (line.kind != LineKind::Section)
            continue;
        // Once the wanted header is found, the next header of any name closes the range; a later
        // header with the same name is not merged in. Example: "[a]", "x=1", "[b]" gives header 0,
        // first 1, last 2.
        if (range.header >= 0) {
            range.last = i;
            return range;
        }
        if (line.name.compare(name, Qt::CaseInsensitive) == 0) {
            range.header = i;
            range.first = i + 1;
        }
    }
    // The last section runs to the end of the document.
    if (range.header >= 0)
        range.last = m_lines.size();
    return range;
}

qsizetype IniFile::findKey(const Range& range, const QString& key) const
{
    const QString name = trimBlanks(key);
    // The first matching key in the range wins, so with a key repeated the earlier line is the one
    // read and rewritten.
    for (qsizetype i = range.first; i < range.last; ++i) {
        const Line& line = m_lines[i];
        if (line.kind == LineKind::Key && line.name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& defaultValue) const
{
    const Range range = findSection(section);
    if (range.header < 0)
        return defaultValue;
    const qsizetype index = findKey(range, key);
    // Quotes are removed here, so "\"5\"" also reads as 5 through readInteger.
    return index < 0 ? defaultValue : unquote(m_lines[index].value);
}

int IniFile::readInteger(const QString& section, const QString& key, int defaultValue) const
{
    if (!keyExists(section, key))
        return defaultValue;
    // A present but empty or non-numeric value such as "12abc" gives defaultValue too.
    return parseInteger(readString(section, key)).value_or(defaultValue);
}

bool IniFile::readBool(const QString& section, const QString& key, bool defaultValue) const
{
    if (!keyExists(section, key))
        return defaultValue;
    const std::optional<int> value = parseInteger(readString(section, key));
    // Example: "2" and "-1" read true, "0" reads false, "yes" gives defaultValue.
    return value ? *value != 0 : defaultValue;
}

bool IniFile::sectionExists(const QString& section) const
{
    return findSection(section).header >= 0;
}

bool IniFile::keyExists(const QString& section, const QString& key) const
{
    const Range range = findSection(section);
    return range.header >= 0 && findKey(range, key) >= 0;
}

QStringList IniFile::sections() const
{
    QStringList names;
    for (const Line& line : m_lines) {
        // Names are compared without regard to case; the spelling of the first occurrence is the
        // one listed.
        if (line.kind == LineKind::Section && !names.contains(line.name, Qt::CaseInsensitive))
            names.append(line.name);
    }
    return names;
}

QStringList IniFile::sectionKeys(const QString& section) const
{
    QStringList keys;
    for (const auto& pair : readSection(section))
        keys.append(pair.first);
    return keys;
}

QList<QPair<QString, QString>> IniFile::readSection(const QString& section) const
{
    QList<QPair<QString, QString>> pairs;
    QStringList seen;
    // Only the first section of a repeated name is read, the same one readString looks at.
    const Range range = findSection(section);
    if (range.header < 0)
        return pairs;
    for (qsizetype i = range.first; i < range.last; ++i) {
        const Line& line = m_lines[i];
        // A key repeated in the section is reported once, with its first value, as readString
        // would give it.
        if (line.kind != LineKind::Key || seen.contains(line.name, Qt::CaseInsensitive))
            continue;
        seen.append(line.name);
        pairs.append({ line.name, unquote(line.value) });
    }
    return pairs;
}

bool IniFile::fail(const QString& text)
{
    // Returning false lets callers write "return fail(...)" in one step.
    m_error = text;
    return false;
}

bool IniFile::setString(const QString& section, const QString& key, const QString& value)
{
    const QString sectionName = trimBlanks(section);
    const QString keyName = trimBlanks(key);
    // Names are checked after trimming, since trimmed names are what gets written and matched.
    if (sectionName.isEmpty() || hasLineBreak(sectionName) || sectionName.contains(u']'))
        return fail(QStringLiteral("invalid section name \"%1\"").arg(section));
    if (keyName.isEmpty() || hasLineBreak(keyName) || keyName.contains(u'=') || keyName.startsWith(u';')
        || keyName.startsWith(u'['))
        return fail(QStringLiteral("invalid key name \"%1\"").arg(key));
    if (hasLineBreak(value))
        return fail(QStringLiteral("a value cannot hold a line break (key \"%1\")").arg(key));

    const QString stored = quoteForWrite(value);
    const Range range = findSection(sectionName);
    // A missing section is added at the end of the document, header line first, then the key.
    if (range.header < 0) {
        m_lines.append(parseLine(toGbk(u'[' + sectionName + u']')));
        m_lines.append(parseLine(toGbk(keyName + u'=' + stored)));
        return true;
    }
    const qsizetype index = findKey(range, keyName);
    // Only the first occurrence of the key is rewritten; a later duplicate in the section stays,
    // unread.
    if (index >= 0) {
        // The key keeps the spelling it has in the file.
        m_lines[index] = parseLine(toGbk(m_lines[index].name + u'=' + stored));
        return true;
    }
    // After the section's last non-blank line, so blank lines before the next section stay there.
    qsizetype at = range.last;
    // Example: lines "[a]", "x=1", "", "[b]" give range.last 3; the loop steps back to 2, so "y=2"
    // is inserted before the blank line. Comment lines count as non-blank.
    while (at > range.first && m_lines[at - 1].raw.trimmed().isEmpty())
        --at;
    m_lines.insert(at, parseLine(toGbk(keyName + u'=' + stored)));
    return true;
}

bool IniFile::setInteger(const QString& section, const QString& key, int value)
{
    return setString(section, key, QString::number(value));
}

bool IniFile::setBool(const QString& section, const QString& key, bool value)
{
    return setString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::removeSection(const QString& section)
{
    bool removed = false;
    // findSection finds only the first section of a name, so the search is repeated until none is
    // left. Each pass removes the header up to the next header, comments and blank lines included.
    for (Range range = findSection(section); range.header >= 0; range = findSection(section)) {
        m_lines.remove(range.header, range.last - range.header);
        removed = true;
    }
    return removed;
}

bool IniFile::removeKey(const QString& section, const QString& key)
{
    const Range range = findSection(section);
    if (range.header < 0)
        return false;
    bool removed = false;
    // Walking backwards keeps the indices still to be visited valid after removeAt. Only keys in
    // the first section of that name are removed.
    for (qsizetype i = range.last - 1; i >= range.first; --i) {
        const Line& line = m_lines[i];
        if (line.kind == LineKind::Key && line.name.compare(trimBlanks(key), Qt::CaseInsensitive) == 0) {
            m_lines.removeAt(i);
            removed = true;
        }
    }
    return removed;
}

bool IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    // When setString refuses, save is not called and the file is left untouched.
    return setString(section, key, value) && save();
}

bool IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    return setInteger(section, key, value) && save();
}

bool IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    return setBool(section, key, value) && save();
}

bool IniFile::eraseSection(const QString& section)
{
    // save runs whether or not a section was removed, so this fails only when saving fails.
    removeSection(section);
    return save();
}

bool IniFile::save()
{
    // Reached for a document built by the default constructor and setContent.
    if (m_path.isEmpty())
        return fail(QStringLiteral("no file to save to"));
    if (m_loadFailed)
        return fail(QStringLiteral("%1 could not be read, so it is not replaced").arg(m_path));
    // saveFileAtomically gives back an error text on failure and nothing on success.
    if (const auto error = saveFileAtomically(m_path, content()))
        return fail(*error);
    // After a successful save the file exists, even if it was missing when read.
    m_exists = true;
    return true;
}
