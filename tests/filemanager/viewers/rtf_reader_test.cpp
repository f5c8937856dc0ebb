// The RTF reader on a formatted fixture and on small documents that each hold one construct.
#include "filemanager/viewers/rtf_reader.h"
#include "support/test_support.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace {

// Returns the text of each paragraph in the reader's order, so one list comparison checks both the
// wording and the paragraph breaks; a document with no paragraphs gives an empty list.
QStringList paragraphsOf(const RtfDocument& document)
{
    QStringList texts;
    for (const RtfParagraph& paragraph : document.paragraphs)
        texts.append(paragraph.text());
    return texts;
}

// The character format at the start of the first occurrence of word.
QTextCharFormat formatOf(QTextDocument& document, const QString& word)
{
    // A word that is missing is recorded as a failure, but the function does not stop, so the
    // checks that follow still run on whatever format the cursor then reports.
    const QTextCursor found = document.find(word);
    EXPECT_FALSE(found.isNull()) << word.toStdString();
    QTextCursor at(&document);
    // charFormat() reports the format of the character before the cursor, so the cursor goes one
    // past the match start; for "Title" at position 0 it reads position 1, the format of the "T".
    at.setPosition(found.selectionStart() + 1);
    return at.charFormat();
}

TEST(RtfReader, ReadsTheFormattedFixture)
{
    const QByteArray data = readBytes(testFixture(QStringLiteral("formatted.rtf")));
    ASSERT_TRUE(RtfReader::isRtf(data));
    const RtfDocument rtf = RtfReader::read(data);
    const QStringList paragraphs = paragraphsOf(rtf);
    // Only the first four paragraphs are compared, and this assertion keeps mid() and the indexing
    // below from running on a shorter reading.
    ASSERT_GE(paragraphs.size(), 4);
    EXPECT_EQ(paragraphs.mid(0, 4),
        (QStringList { QStringLiteral("Title"), QStringLiteral("Plain bold and red and italic and under."),
            QStringLiteral("GBK: 中文 and 文 unicode."), QStringLiteral("Last line.") }));
    // None of these words may appear anywhere in the text that is shown; joining the paragraphs
    // lets one contains() search all of them.
    for (const char* hidden : { "Secret", "Nobody", "Writer", "hidden", "Normal", "Arial", "0102", "宋体" })
        EXPECT_FALSE(paragraphs.join(u'\n').contains(QString::fromUtf8(hidden))) << hidden;
    EXPECT_EQ(rtf.paragraphs[0].alignment, Qt::AlignHCenter);
    EXPECT_EQ(rtf.paragraphs[1].alignment, Qt::AlignLeft);
    // In RTF an empty first entry in the colour table means the automatic colour, which the reader
    // keeps as an invalid QColor rather than as black.
    ASSERT_EQ(rtf.colours.size(), 3);
    EXPECT_FALSE(rtf.colours[0].isValid());
    EXPECT_EQ(rtf.colours[1], QColor(255, 0, 0));

    QTextDocument document;
    RtfReader::fill(rtf, &document);
    // fill() makes exactly one block per parsed paragraph, so a paragraph lost or added by fill()
    // shows here.
    EXPECT_EQ(document.blockCount(), rtf.paragraphs.size());
    EXPECT_EQ(document.begin().blockFormat().alignment(), Qt::AlignHCenter);
    EXPECT_EQ(formatOf(document, QStringLiteral("Title")).fontWeight(), QFont::Bold);
    EXPECT_EQ(formatOf(document, QStringLiteral("Title")).fontPointSize(), 16.0);
    EXPECT_EQ(formatOf(document, QStringLiteral("bold")).fontWeight(), QFont::Bold);
    EXPECT_EQ(formatOf(document, QStringLiteral("Plain")).fontWeight(), QFont::Normal);
    EXPECT_EQ(formatOf(document, QStringLiteral("Plain")).fontPointSize(), 10.0);
    EXPECT_EQ(formatOf(document, QStringLiteral("red")).foreground().color(), QColor(255, 0, 0));
    // The first "and" comes right after the red word, so a missing foreground property shows that
    // the colour ended with its run and that uncoloured text sets no brush at all.
    EXPECT_FALSE(formatOf(document, QStringLiteral("and")).hasProperty(QTextFormat::ForegroundBrush));
    EXPECT_TRUE(formatOf(document, QStringLiteral("italic")).fontItalic());
    EXPECT_TRUE(formatOf(document, QStringLiteral("under")).fontUnderline());
    EXPECT_FALSE(formatOf(document, QStringLiteral("Last")).fontUnderline());
}

TEST(RtfReader, DecodesBytesAndCharactersAndSkipsWhatIsNotText)
{
    struct Case {
        const char* name;
        QByteArray rtf;
        QString text; // the paragraphs joined by "|"
    };
    const Case cases[] = {
        { "windows-1252 byte", R"({\rtf1\ansi\ansicpg1252 caf\'e9})", QStringLiteral("café") },
        { "no code page means 1252", R"({\rtf1\ansi na\'efve})", QStringLiteral("naïve") },
        { "GBK pair by the document's code page", R"({\rtf1\ansicpg936 \'d6\'d0})", QStringLiteral("中") },
        { "GBK pair by the font's character set",
            R"({\rtf1\ansicpg1252{\fonttbl{\f1\fcharset134 X;}}\f1\'d6\'d0\f0 \'e9})", QStringLiteral("中é") },
        { "unicode with the default fallback of one", R"({\rtf1 \u20320?!})", QStringLiteral("你!") },
        { "unicode with a hex-byte fallback", R"({\rtf1 \u20320\'3f!})", QStringLiteral("你!") },
        { "fallback of two", R"({\rtf1\uc2 \u8364 ab!})", QStringLiteral("€!") },
        { "negative unicode", R"({\rtf1\uc0 \u-3913})", QString(QChar(0xF0B7)) },
        { "a group ends the fallback", R"({\rtf1 {\u20320}x})", QStringLiteral("你x") },
        { "unknown destination", R"({\rtf1 {\*\unknown hidden {nested}}shown})", QStringLiteral("shown") },
        { "escaped braces and backslash", R"({\rtf1 \{a\}\\})", QStringLiteral("{a}\\") },
        { "binary data with braces in a picture", QByteArray("{\\rtf1 {\\pict\\bin5 a}b{c}after}"),
            QStringLiteral("after") },
        { "paragraphs and line", R"({\rtf1 one\par two\line three})", QStringLiteral("one|two\u2028three") },
        { "unbalanced closing braces", R"({\rtf1 a}}}b)", QStringLiteral("ab") },
        { "over-long number and word", QByteArray("{\\rtf1 \\fs99999999999999999 \\") + QByteArray(100, 'x') + " z}",
            QStringLiteral("z") },
        { "truncated escape", R"({\rtf1 a\')", QStringLiteral("a") },
    };
    for (const Case& c : cases) {
        const RtfDocument rtf = RtfReader::read(c.rtf);
        EXPECT_EQ(paragraphsOf(rtf).join(u'|').toStdString(), c.text.toStdString()) << c.name;
    }
}

// Runs on the caller's thread with no watchdog, so a reader whose work or stack use grew with each
// nesting level would show up as a crash or hang here.
TEST(RtfReader, NestingPastTheLimitIsSkippedAndStaysBounded)
{
    // One hundred thousand levels lie far past the limit; "x" at the bottom is dropped, and
    // reading "b" afterwards shows that the skipped braces still balanced back to the outer level.
    const int deep = 100000;
    const QByteArray rtf = "{\\rtf1 a" + QByteArray(deep, '{') + "x" + QByteArray(deep, '}') + "b}";
    const RtfDocument document = RtfReader::read(rtf);
    EXPECT_EQ(paragraphsOf(document).join(u'|'), QStringLiteral("ab"));

    // Within the limit, nested groups show their text and restore the format on the way out.
    const RtfDocument shallow = RtfReader::read(R"({\rtf1 {\b {\i x}y}z})");
    // The runs are "x" (bold and italic), "y" (bold only) and "z" (plain): each closing brace puts
    // back the format that the enclosing group had.
    ASSERT_EQ(shallow.paragraphs[0].runs.size(), 3);
    EXPECT_TRUE(shallow.paragraphs[0].runs[0].format.italic);
    EXPECT_TRUE(shallow.paragraphs[0].runs[1].format.bold);
    EXPECT_FALSE(shallow.paragraphs[0].runs[1].format.italic);
    EXPECT_FALSE(shallow.paragraphs[0].runs[2].format.bold);
}

TEST(RtfReader, RecognisesRtfByItsStart)
{
    // A UTF-8 byte-order mark and whitespace may come before "{\rtf", but other text may not, and
    // empty input is not RTF.
    EXPECT_TRUE(RtfReader::isRtf("{\\rtf1 x}"));
    EXPECT_TRUE(RtfReader::isRtf("\xEF\xBB\xBF \r\n{\\rtf1}"));
    EXPECT_FALSE(RtfReader::isRtf("plain {\\rtf1}"));
    EXPECT_FALSE(RtfReader::isRtf(""));
}

} // namespace
