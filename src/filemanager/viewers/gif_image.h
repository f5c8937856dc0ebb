#pragma once
// Our own GIF87a/GIF89a decoder. Loading reads the blocks of the whole file and decodes the first frame;
// any other frame is decoded when first asked for, into an 8-bit indexed image of the frame's own size with
// the frame's colour table (the local one, else the global one). Frames are not composed:
// offsets, transparency and disposal are kept for reference but never applied. Nothing read from the file
// is trusted: sizes are checked against the data actually present, and the bytes every frame would take
// together against the picture caps, before anything is allocated.
#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>
#include <vector>

// A plain-text extension: text laid out in a grid of character cells over the frame that follows it.
struct GifPlainText {
    QRect grid; // in logical screen pixels
    int cellWidth = 0;
    int cellHeight = 0;
    int foreground = 0; // colour indices
    int background = 0;
    QByteArray text;
};

struct GifFrame {
    // Format_Indexed8 with the frame's colour table, once decoded; null for a frame of no pixels and for a
    // frame whose data turned out damaged when it was decoded (decodeError says why).
    QImage image;
    QString decodeError;
    QPoint offset; // where the frame sits on the logical screen (not used for drawing)
    int delayMs = 0; // from the graphic control extension (not used: the viewer sets its own times)
    std::optional<GifPlainText> plainText;
};

class GifImage {
public:
    // Reads a GIF file and decodes its first frame. On failure returns false, holds no frames and
    // errorString() says why; tooLarge() then says it was refused for the decoded size it declares.
    bool load(QByteArrayView data);
    QString errorString() const { return m_error; }
    bool tooLarge() const { return m_tooLarge; }
    // What every frame would take decoded (the bytes held against the picture cap), and what the frames
    // decoded so far have allocated.
    qint64 declaredBytes() const { return m_declaredBytes; }
    qint64 decodedBytes() const;

    bool isEmpty() const { return m_frames.isEmpty(); }
    // The logical screen size: the size of the picture, whatever its frames' sizes.
    QSize size() const { return m_size; }
    int frameCount() const { return int(m_frames.size()); }
    // The frame, decoded now when it has not been yet (so one thread at a time uses a GifImage).
    const GifFrame& frame(int index) const;
    // The frame has been decoded (or has no pixels to decode); frame(index) then returns at once.
    bool isDecoded(int index) const { return m_sources.at(size_t(index)).decoded; }
    // The frame's delay from the file, without decoding the frame.
    int delayOf(int index) const { return m_frames.at(index).delayMs; }
    // Empty when index names a frame; otherwise the text that says it does not.
    QString frameNumberError(int index) const;
    QList<QByteArray> comments() const { return m_comments; }

    // The frame as drawn: its image, with a plain-text extension's text painted over it. Needs a GUI
    // application (fonts); the decoder itself does not.
    QImage renderFrame(int index) const;

private:
    // What a frame is decoded from: its raster data and layout, kept until it is decoded.
    struct Source {
        QByteArray raster;
        QSize size;
        QList<QRgb> table;
        int minCodeSize = 0;
        bool interlaced = false;
        bool decoded = false;
    };

    void decode(int index) const;

    QSize m_size;
    mutable QList<GifFrame> m_frames;
    mutable std::vector<Source> m_sources;
    qint64 m_declaredBytes = 0;
    bool m_tooLarge = false;
    QList<QByteArray> m_comments;
    QString m_error;
};
