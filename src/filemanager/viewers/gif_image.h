#pragma once
// Our own GIF87a/GIF89a decoder. Every frame is decoded at load into an 8-bit indexed image of the frame's
// own size with the frame's colour table (the local one, else the global one). Frames are not composed:
// offsets, transparency and disposal are kept for reference but never applied. Nothing read from the file
// is trusted: sizes are checked against the data actually present before anything is allocated.
#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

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
    QImage image; // Format_Indexed8 with the frame's colour table; null for a frame of no pixels
    QPoint offset; // where the frame sits on the logical screen (not used for drawing)
    int delayMs = 0; // from the graphic control extension (not used: the viewer sets its own times)
    std::optional<GifPlainText> plainText;
};

class GifImage {
public:
    // A single frame may hold this many pixels, and all frames together four times as many.
    static constexpr qint64 kMaxFramePixels = 100'000'000;
    static constexpr qint64 kMaxTotalPixels = 4 * kMaxFramePixels;

    // Decodes a whole GIF file. On failure returns false, holds no frames and errorString() says why.
    bool load(QByteArrayView data);
    QString errorString() const { return m_error; }

    bool isEmpty() const { return m_frames.isEmpty(); }
    // The logical screen size: the size of the picture, whatever its frames' sizes.
    QSize size() const { return m_size; }
    int frameCount() const { return int(m_frames.size()); }
    const GifFrame& frame(int index) const { return m_frames.at(index); }
    // Empty when index names a frame; otherwise the text that says it does not.
    QString frameNumberError(int index) const;
    QList<QByteArray> comments() const { return m_comments; }

    // The frame as drawn: its image, with a plain-text extension's text painted over it. Needs a GUI
    // application (fonts); the decoder itself does not.
    QImage renderFrame(int index) const;

private:
    QSize m_size;
    QList<GifFrame> m_frames;
    QList<QByteArray> m_comments;
    QString m_error;
};
