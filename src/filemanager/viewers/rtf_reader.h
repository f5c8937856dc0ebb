#pragma once
// A small reader of rich-text (RTF) documents for the text viewer: paragraphs and their alignment, bold,
// italic, underline, font size, the colour table, "\'hh" bytes in the code page of the document or of the
// current font, and "\uN" characters with their fallback skipped. Destinations it does not show (font
// names, style sheets, document information, pictures, "{\*...}" groups) are skipped.
//
// The input is distrusted: groups nested deeper than kMaxDepth are skipped as a whole, numbers and control
// words are cut at the lengths the format allows, and "\binN" never reads past the end.
#include <QByteArrayView>
#include <QColor>
#include <QList>
#include <QString>

#include <functional>

class QTextDocument;

struct RtfCharFormat {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int halfPoints = 0; // font size in half points; 0 for the default
    int colour = 0; // index into the colour table; 0 is the default colour
    bool operator==(const RtfCharFormat&) const = default;
};

struct RtfRun {
    QString text;
    RtfCharFormat format;
};

struct RtfParagraph {
    QList<RtfRun> runs;
    Qt::Alignment alignment = Qt::AlignLeft;
    QString text() const;
};

struct RtfDocument {
    QList<RtfParagraph> paragraphs;
    QList<QColor> colours; // the colour table; an invalid colour is the default ("auto") entry
};

class RtfReader {
public:
    static constexpr int kMaxDepth = 100;

    // True when the data starts as an RTF document does ("{\rtf", after blanks).
    static bool isRtf(QByteArrayView data);
    // Reads the document; never fails, whatever the bytes: what cannot be read is left out.
    static RtfDocument read(QByteArrayView data);
    // Fills document (cleared first) with the paragraphs and their formatting. Works on any thread for a
    // document of that thread. stop is asked now and then; when it says yes, filling ends early and false
    // is returned, with the document holding the paragraphs so far.
    static bool fill(const RtfDocument& rtf, QTextDocument* document, const std::function<bool()>& stop = {});
};
