#pragma once
// INI files read and written like private-profile files: section and key names compare without regard to
// case, a missing key gives the caller's default, booleans are written 1 or 0. The text is GBK; lines are
// written ended CR LF, and LF or CR LF are read.
//
// The object reads the file once, when constructed, and keeps it in memory. Reads look at that copy.
// write*/eraseSection change the copy and save the whole file at once; set*/removeSection/removeKey
// change only the copy, so a caller that rewrites many keys does so and then calls save() once.
// Writing keeps every other line of the file byte for byte (comments, unknown lines, other sections).
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class IniFile {
public:
    // An empty document not tied to a file (see setContent()); save() fails on it.
    IniFile() = default;
    // Reads path; a missing file reads as an empty one. A file that exists but cannot be read leaves
    // loadFailed() set, and every later save refuses, so the unreadable file is never replaced.
    explicit IniFile(const QString& path);

    QString path() const { return m_path; }
    // Whether the file existed when it was read.
    bool exists() const { return m_exists; }
    bool loadFailed() const { return m_loadFailed; }
    // The error text of the last failed load, change or save.
    QString errorText() const { return m_error; }

    // The value, trimmed of surrounding white space and of one pair of enclosing quotes;
    // defaultValue when the section or key is missing.
    QString readString(const QString& section, const QString& key, const QString& defaultValue = {}) const;
    // A decimal integer with an optional sign; defaultValue when the key is missing or not a number.
    int readInteger(const QString& section, const QString& key, int defaultValue) const;
    // True for a nonzero integer, false for 0; defaultValue when missing or not a number.
    bool readBool(const QString& section, const QString& key, bool defaultValue) const;

    bool sectionExists(const QString& section) const;
    bool keyExists(const QString& section, const QString& key) const;
    // The names of the sections, in file order; a name repeated in the file is listed once.
    QStringList sections() const;
    // The keys of a section, in file order; a key repeated in the section is listed once.
    QStringList sectionKeys(const QString& section) const;
    // The key/value pairs of a section in file order, with the values readString() would give.
    QList<QPair<QString, QString>> readSection(const QString& section) const;

    // In memory only. False (document unchanged) when a name is empty or would break the line
    // structure (line breaks anywhere, "]" in a section name, "=" or a leading ";" or "[" in a key),
    // or a value holds a line break.
    bool setString(const QString& section, const QString& key, const QString& value);
    bool setInteger(const QString& section, const QString& key, int value);
    bool setBool(const QString& section, const QString& key, bool value);
    // Removes every section of that name with all its lines; true if one was there.
    bool removeSection(const QString& section);
    // Removes the key's lines from the section; true if it was there.
    bool removeKey(const QString& section, const QString& key);

    // The set* operation followed by save(); false when either fails.
    bool writeString(const QString& section, const QString& key, const QString& value);
    bool writeInteger(const QString& section, const QString& key, int value);
    bool writeBool(const QString& section, const QString& key, bool value);
    // Removes the section and saves; true when the file was saved (also when there was no such section).
    bool eraseSection(const QString& section);
    // Replaces the file with the document, atomically. False with errorText() on failure.
    bool save();

    // The document as file bytes, and a document made from bytes (any bytes are accepted).
    QByteArray content() const;
    void setContent(const QByteArray& bytes);

private:
    enum class LineKind { Other, Section, Key };
    struct Line {
        QByteArray raw; // the line's bytes without its line end
        LineKind kind = LineKind::Other;
        QString name; // section or key name, trimmed
        QString value; // the key's value as written after "=", trimmed
    };
    // Line index range [first, last) of the lines that follow a section header, up to the next header.
    struct Range {
        qsizetype header = -1;
        qsizetype first = 0;
        qsizetype last = 0;
    };

    static Line parseLine(const QByteArray& raw);
    Range findSection(const QString& section) const;
    qsizetype findKey(const Range& range, const QString& key) const;
    bool fail(const QString& text);

    QString m_path;
    QList<Line> m_lines;
    QByteArray m_byteOrderMark; // a UTF-8 mark the file began with, written back in front of the lines
    bool m_exists = false;
    bool m_loadFailed = false;
    QString m_error;
};
