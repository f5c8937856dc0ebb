#include "rtf_reader.h"

#include <QHash>
#include <QStringDecoder>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

enum class Destination { Text, Skip, FontTable, ColourTable };

// Copied whole when a group opens, so any change made inside a group is undone by its closing
// brace.
struct GroupState {
    RtfCharFormat format;
    // -1 never gets an entry in m_fontCodePages, because entries need m_defining >= 0, so no font
    // means the \ansicpg page.
    int font = -1;
    int unicodeSkip = 1; // \ucN: characters of fallback after each \uN
    Destination destination = Destination::Text;
};

// Groups whose text is not part of the document.
bool isSkippedDestination(QByteArrayView word)
{
    // Each entry is compared with the whole control word, so "headerl" needs its own entry. A
    // listed word sends the rest of its group, and the groups nested in it, to Skip.
    static const QByteArrayView skipped[] = { "stylesheet", "info", "pict", "object", "header", "headerl", "headerr",
        "headerf", "footer", "footerl", "footerr", "footerf", "footnote", "fldinst", "themedata", "colorschememapping",
        "latentstyles", "datastore", "xmlnstbl", "listtable", "listoverridetable", "rsidtbl", "generator", "revtbl",
        "filetbl", "pgdsctbl", "nonshppict", "private", "xe", "tc", "txe", "annotation", "atnid", "atnauthor",
        "bkmkstart", "bkmkend", "userprops", "operator", "author", "title", "subject", "keywords", "comment", "doccomm",
        "company", "category", "mmathPr", "wgrffmtfilter", "mergefield" };
    return std::find(std::begin(skipped), std::end(skipped), word) != std::end(skipped);
}

// The Windows code page of a font character set (\fcharsetN); 0 for "the document's".
int codePageOfCharset(int charset)
{
    // Unknown sets return 0, which is never stored in m_fontCodePages, so such a font uses the
    // document's page.
    switch (charset) {
    case 2:
        return 1252; // symbol
    case 77:
        return 10000;
    case 128:
        return 932;
    case 129:
        return 949;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    case 255:
        return 437;
    default:
        return 0;
    }
}

// Returns -1 for a byte that is not a hex digit, so \' can stop after fewer than two digits.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

QByteArray codecNameOf(int codePage)
{
    // Any page not named here becomes "windows-N"; for example, 1251 gives "windows-1251".
    switch (codePage) {
    case 936:
        return "GB18030";
    case 950:
        return "Big5";
    case 932:
        return "Shift_JIS";
    case 949:
        return "EUC-KR";
    case 65001:
        return "UTF-8";
    case 437:
        return "IBM437";
    case 10000:
        return "macintosh";
    default:
        return "windows-" + QByteArray::number(codePage);
    }
}

QString decodeCodePage(const QByteArray& bytes, int codePage)
{
    // Each flush is decoded on its own. A name the converter does not know falls back to
    // windows-1252, and if that is not available either, to Latin-1.
    QStringDecoder decoder(codecNameOf(codePage).constData(), QStringConverter::Flag::Stateless);
    if (!decoder.isValid())
        decoder = QStringDecoder("windows-1252", QStringConverter::Flag::Stateless);
    if (!decoder.isValid())
        return QString::fromLatin1(bytes);
    return decoder.decode(bytes);
}

class Parser {
public:
    // Starts with one empty paragraph and a root group, so paragraphs.last() and m_stack.back()
    // always exist; closeGroup never pops the root.
    explicit Parser(QByteArrayView data)
        : m_data(data)
    {
        m_document.paragraphs.append(RtfParagraph());
        m_stack.push_back({});
    }

    RtfDocument run()
    {
        while (m_pos < m_data.size())
            step();
        // Bytes still pending at the end are decoded, so text without a closing brace or \par is
        // kept.
        flushBytes();
        return std::move(m_document);
    }

private:
    GroupState& state() { return m_stack.back(); }

    void step()
    {
        const char c = m_data[m_pos++];
        if (c == '{') {
            openGroup();
        } else if (c == '}') {
            closeGroup();
        } else if (c == '\\') {
            control();
        } else if (c == '\r' || c == '\n' || m_overflow > 0) {
            // Line breaks in the source are not text; groups past the depth limit show nothing.
        } else if (m_skip > 0) {
            --m_skip;
        } else {
            textByte(c);
        }
    }

    void openGroup()
    {
        m_skip = 0;
        // At the depth limit each nested group only adds to m_overflow, so its matching close
        // brace lowers the count instead of popping the stack.
        if (m_overflow > 0 || static_cast<int>(m_stack.size()) >= RtfReader::kMaxDepth) {
            ++m_overflow;
            return;
        }
        m_stack.push_back(state());
    }

    void closeGroup()
    {
        m_skip = 0;
        if (m_overflow > 0) {
            --m_overflow;
            return;
        }
        if (m_stack.size() <= 1)
            return; // unbalanced: ignore
        // Each font entry's own group inherits FontTable, so its closing brace ends the definition
        // even when the ';' is missing.
        if (state().destination == Destination::FontTable)
            m_defining = -1;
        // Bytes are decoded before the pop, so they land in a run with the closing group's format.
        flushBytes();
        m_stack.pop_back();
    }

    void control()
    {
        // A backslash as the very last byte is dropped.
        if (m_pos >= m_data.size())
            return;
        const char c = m_data[m_pos];
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++m_pos;
            if (m_overflow == 0)
                symbol(c);
            return;
        }
        const qsizetype start = m_pos;
        while (m_pos < m_data.size() && std::isalpha(static_cast<unsigned char>(m_data[m_pos])))
            ++m_pos;
        // Control words are at most 32 letters: a longer one is no word this reader knows.
        const QByteArrayView word = m_data.sliced(start, std::min<qsizetype>(m_pos - start, 33));
        bool hasNumber = false;
        bool negative = false;
        qint64 number = 0;
        if (m_pos < m_data.size() && m_data[m_pos] == '-') {
            negative = true;
            ++m_pos;
        }
        for (int digits = 0; m_pos < m_data.size() && std::isdigit(static_cast<unsigned char>(m_data[m_pos]));
             ++m_pos) {
            // Only the first ten digits count, and the clamp below bounds the result to
            // ±0x7FFFFFFF. "\fs99999999999" reads 9999999999 and becomes 2147483647, which fs then
            // caps at 3276.
            if (digits++ < 10)
                number = number * 10 + (m_data[m_pos] - '0');
            hasNumber = true;
        }
        if (negative)
            number = -number;
        // A single space after the word is its delimiter and is consumed.
        if (m_pos < m_data.size() && m_data[m_pos] == ' ')
            ++m_pos;
        const int param = static_cast<int>(std::clamp<qint64>(number, -0x7FFFFFFF, 0x7FFFFFFF));
        if (word == "bin") { // binary data follows, whatever the destination
            // The jump stops at the end of the data, and a negative count skips nothing, so raw
            // bytes are never read as braces or words.
            m_pos += std::min<qint64>(std::max<qint64>(number, 0), m_data.size() - m_pos);
            return;
        }
        if (m_overflow > 0)
            return;
        if (m_skip > 0) {
            --m_skip;
            return;
        }
        controlWord(word, hasNumber, param);
    }

    void symbol(char c)
    {
        if (c == '\'') {
            int value = 0;
            int digits = 0;
            // Reads up to two hex digits. With none, nothing is added, but a fallback character is
            // still used up.
            for (; digits < 2 && m_pos < m_data.size(); ++digits, ++m_pos) {
                const int hex = hexValue(m_data[m_pos]);
                if (hex < 0)
                    break;
                value = value * 16 + hex;
            }
            if (m_skip > 0) {
                --m_skip;
                return;
            }
            // The byte joins m_bytes, so a pair such as \'hh\'hh decodes as one multi-byte
            // character.
            if (digits > 0)
                textByte(static_cast<char>(value));
            return;
        }
        if (m_skip > 0) {
            --m_skip;
            return;
        }
        switch (c) {
        case '*':
            // Skips the rest of the group, though a following \fonttbl or \colortbl still sets its
            // own destination, because controlWord checks those before Skip.
            state().destination = Destination::Skip;
            break;
        case '\\':
        case '{':
        case '}':
            textByte(c);
            break;
        case '~':
            // \~ gives U+00A0 (no-break space) and \_ gives U+2011 (non-breaking hyphen).
            appendText(QString(QChar(0x00A0)));
            break;
        case '_':
            appendText(QString(QChar(0x2011)));
            break;
        // A backslash before a line break acts as \par.
        case '\r':
        case '\n':
            newParagraph();
            break;
        default: // \- (optional hyphen), \: and the rest show nothing
            break;
        }
    }

    void controlWord(QByteArrayView word, bool hasNumber, int param)
    {
        GroupState& s = state();
        // fonttbl, colortbl and the skipped words are checked before the destination, so they take
        // effect in any group.
        if (word == "fonttbl") {
            s.destination = Destination::FontTable;
            return;
        }
        if (word == "colortbl") {
            s.destination = Destination::ColourTable;
            // The components start at -1, so an entry that gives none, such as a leading ';',
            // becomes an invalid QColor, which fill ignores.
            m_red = m_green = m_blue = -1;
            return;
        }
        if (isSkippedDestination(word)) {
            s.destination = Destination::Skip;
            return;
        }
        if (s.destination == Destination::Skip)
            return;
        if (s.destination == Destination::ColourTable) {
            if (word == "red")
                m_red = std::clamp(param, 0, 255);
            else if (word == "green")
                m_green = std::clamp(param, 0, 255);
            else if (word == "blue")
                m_blue = std::clamp(param, 0, 255);
            return;
        }
        if (s.destination == Destination::FontTable) {
            // \fcharset and \cpg write to the same slot, so whichever comes last for a font wins.
            if (word == "f")
                m_defining = param;
            else if (word == "fcharset" && m_defining >= 0 && codePageOfCharset(param) != 0)
                m_fontCodePages.insert(m_defining, codePageOfCharset(param));
            else if (word == "cpg" && m_defining >= 0 && param > 0)
                m_fontCodePages.insert(m_defining, param);
            return;
        }

        // \b and \b1 turn the flag on and \b0 turns it off: \i0 gives hasNumber true and param 0,
        // so on is false.
        const bool on = !hasNumber || param != 0;
        // Changes go to a copy so that bytes gathered under the old format can be flushed before
        // the new format applies.
        RtfCharFormat format = s.format;
        if (word == "par" || word == "sect" || word == "page" || word == "row") {
            newParagraph();
        } else if (word == "line") {
            appendText(QString(QChar(QChar::LineSeparator)));
        } else if (word == "tab" || word == "cell") {
            appendText(QStringLiteral("\t"));
        } else if (word == "b") {
            format.bold = on;
        } else if (word == "i") {
            format.italic = on;
        } else if (word == "ul") {
            format.underline = on;
        } else if (word == "ulnone") {
            format.underline = false;
        } else if (word == "fs") {
            // \fs with no number resets the size to 0, which fill treats as no size set; fill also
            // clamps the point size to 1..200.
            format.halfPoints = hasNumber ? std::clamp(param, 0, 3276) : 0;
        } else if (word == "cf") {
            // Negative indexes become 0, and fill never applies index 0, so \cf0 gives the default
            // colour.
            format.colour = std::max(param, 0);
        } else if (word == "plain") {
            format = {};
            setFont(m_defaultFont);
        } else if (word == "f") {
            setFont(param);
        } else if (word == "pard") {
            // Alignment is kept for the whole parser, not per group. It is stamped on the
            // paragraph at each text append and at \par, so the last value before \par wins.
            m_alignment = Qt::AlignLeft;
        } else if (word == "ql") {
            m_alignment = Qt::AlignLeft;
        } else if (word == "qc") {
            m_alignment = Qt::AlignHCenter;
        } else if (word == "qr") {
            m_alignment = Qt::AlignRight;
        } else if (word == "qj") {
            m_alignment = Qt::AlignJustify;
        } else if (word == "ansicpg") {
            // Zero and negative values are ignored.
            if (param > 0)
                m_codePage = param;
        } else if (word == "deff") {
            m_defaultFont = param;
            setFont(param);
        } else if (word == "uc") {
            s.unicodeSkip = std::clamp(param, 0, 16);
        } else if (word == "u" && hasNumber) {
            // A signed 16-bit value: negative numbers stand for the upper half.
            appendText(QString(QChar(static_cast<char16_t>(param & 0xFFFF))));
            m_skip = s.unicodeSkip;
        } else if (word == "emdash") {
            appendText(QString(QChar(0x2014)));
        } else if (word == "endash") {
            appendText(QString(QChar(0x2013)));
        } else if (word == "bullet") {
            appendText(QString(QChar(0x2022)));
        } else if (word == "lquote") {
            appendText(QString(QChar(0x2018)));
        } else if (word == "rquote") {
            appendText(QString(QChar(0x2019)));
        } else if (word == "ldblquote") {
            appendText(QString(QChar(0x201C)));
        } else if (word == "rdblquote") {
            appendText(QString(QChar(0x201D)));
        } else if (word == "emspace" || word == "enspace" || word == "qmspace") {
            appendText(QStringLiteral(" "));
        }
        // Flushing before the format is stored keeps bytes gathered under the old format in a run
        // with that format.
        if (!(format == s.format)) {
            flushBytes();
            s.format = format;
        }
    }

    void setFont(int font)
    {
        // An unchanged font keeps pending bytes together; a new font may bring a new code page, so
        // the bytes are decoded first.
        if (state().font == font)
            return;
        flushBytes();
        state().font = font;
    }

    // The font's page from the font table, or else the \ansicpg page, which is 1252 unless set.
    int currentCodePage() { return m_fontCodePages.value(state().font, m_codePage); }

    void textByte(char c)
    {
        GroupState& s = state();
        switch (s.destination) {
        case Destination::Text:
            // A change of code page in the middle of text splits the pending bytes, and each part
            // is decoded with its own page.
            if (!m_bytes.isEmpty() && m_bytesCodePage != currentCodePage())
                flushBytes();
            m_bytesCodePage = currentCodePage();
            m_bytes.append(c);
            break;
        case Destination::ColourTable:
            // Each ';' closes one entry, and an entry's index is its position, so the first entry
            // is index 0.
            if (c == ';') {
                m_document.colours.append(m_red < 0 && m_green < 0 && m_blue < 0
                        ? QColor()
                        : QColor(std::max(m_red, 0), std::max(m_green, 0), std::max(m_blue, 0)));
                m_red = m_green = m_blue = -1;
            }
            break;
        case Destination::FontTable:
            // A ';' in the font table ends the current font's definition.
            if (c == ';')
                m_defining = -1;
            break;
        case Destination::Skip:
            break;
        }
    }

    // Bytes of text are decoded together, so a character written as two "\'hh" stays whole.
    void flushBytes()
    {
        if (m_bytes.isEmpty())
            return;
        const QByteArray bytes = std::exchange(m_bytes, {});
        appendDecoded(decodeCodePage(bytes, m_bytesCodePage));
    }

    void appendText(const QString& text)
    {
        if (state().destination != Destination::Text)
            return;
        flushBytes();
        appendDecoded(text);
    }

    void appendDecoded(const QString& text)
    {
        RtfParagraph& paragraph = m_document.paragraphs.last();
        paragraph.alignment = m_alignment;
        const RtfCharFormat& format = state().format;
        // Text with the same format as the last run joins that run, so text split by several
        // flushes stays one run.
        if (!paragraph.runs.isEmpty() && paragraph.runs.last().format == format)
            paragraph.runs.last().text += text;
        else
            paragraph.runs.append({ text, format });
    }

    void newParagraph()
    {
        // A \par inside a skipped group or a table adds no paragraph.
        if (state().destination != Destination::Text)
            return;
        flushBytes();
        m_document.paragraphs.last().alignment = m_alignment;
        m_document.paragraphs.append(RtfParagraph());
    }

    QByteArrayView m_data;
    qsizetype m_pos = 0;
    RtfDocument m_document;
    std::vector<GroupState> m_stack;
    int m_overflow = 0; // groups opened beyond the depth limit, skipped whole
    int m_skip = 0; // fallback characters still to skip after \uN
    int m_codePage = 1252;
    int m_defaultFont = -1;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    QHash<int, int> m_fontCodePages;
    int m_defining = -1; // the font being defined in the font table
    int m_red = -1, m_green = -1, m_blue = -1;
    QByteArray m_bytes;
    int m_bytesCodePage = 1252;
};

} // namespace

QString RtfParagraph::text() const
{
    QString all;
    // The runs are joined with no separator.
    for (const RtfRun& run : runs)
        all += run.text;
    return all;
}

bool RtfReader::isRtf(QByteArrayView data)
{
    qsizetype i = 0;
    // A UTF-8 byte order mark and leading blanks may come before "{\rtf".
    if (data.startsWith("\xEF\xBB\xBF"))
        i = 3;
    while (i < data.size() && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n'))
        ++i;
    return data.sliced(i).startsWith("{\\rtf");
}

RtfDocument RtfReader::read(QByteArrayView data)
{
    return Parser(data).run();
}

bool RtfReader::fill(const RtfDocument& rtf, QTextDocument* document, const std::function<bool()>& stop)
{
    // On a stop, the blocks already inserted stay in the document and false is returned.
    document->clear();
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    bool first = true;
    qsizetype count = 0;
    for (const RtfParagraph& paragraph : rtf.paragraphs) {
        // The callback is asked only at the 1024th, 2048th and later multiples of 1024, to keep
        // its cost low; without a callback, every paragraph is written.
        if (stop && ++count % 1024 == 0 && stop()) {
            cursor.endEditBlock();
            return false;
        }
        QTextBlockFormat block;
        block.setAlignment(paragraph.alignment);
        // The first paragraph reuses the block that the cleared document already has, so no empty
        // block comes before the text.
        if (first)
            cursor.setBlockFormat(block);
        else
            cursor.insertBlock(block);
        first = false;
        for (const RtfRun& run : paragraph.runs) {
            QTextCharFormat format;
            format.setFontWeight(run.format.bold ? QFont::Bold : QFont::Normal);
            format.setFontItalic(run.format.italic);
            format.setFontUnderline(run.format.underline);
            // \fs24 gives 12 points; \fs1 would give 0.5 points and is raised to 1.
            if (run.format.halfPoints > 0) // kept within sizes a screen can show
                format.setFontPointSize(std::clamp(run.format.halfPoints / 2.0, 1.0, 200.0));
            // Index 0, indexes past the table and entries that gave no component are all left at
            // the default colour.
            if (run.format.colour > 0 && run.format.colour < rtf.colours.size()
                && rtf.colours[run.format.colour].isValid())
                format.setForeground(rtf.colours[run.format.colour]);
            cursor.insertText(run.text, format);
        }
    }
    cursor.endEditBlock();
    return true;
}
