// The GIF decoder on hand-written files: the pixels of every frame, interlaced rows, and the error text
// of each kind of damage.
#include "filemanager/viewers/gif_image.h"
#include "filemanager/viewers/picture_limits.h"
#include "picture_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

GifImage loaded(const QByteArray& data)
{
    GifImage gif;
    EXPECT_TRUE(gif.load(data)) << gif.errorString().toStdString();
    return gif;
}

QString loadError(const QByteArray& data)
{
    GifImage gif;
    EXPECT_FALSE(gif.load(data));
    EXPECT_EQ(gif.frameCount(), 0);
    return gif.errorString();
}

QList<int> indices(const QImage& image)
{
    QList<int> out;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            out.append(image.pixelIndex(x, y));
    return out;
}

// Minimum code size 2 (clear 4, end 5, codes 3 bits wide): the single pixel 3, then the end code.
const QByteArray kPixelThree = QByteArray::fromHex("02025C0100");

} // namespace

TEST(GifImage, TwoFramesDecodeToTheirOwnSizesTablesAndPixels)
{
    const GifImage gif = loaded(readBytes(testFixture("pictures/anim_two_frames.gif")));
    ASSERT_EQ(gif.frameCount(), 2);
    EXPECT_EQ(gif.size(), QSize(4, 3));

    const GifFrame& first = gif.frame(0);
    EXPECT_EQ(first.image.size(), QSize(4, 3));
    EXPECT_EQ(indices(first.image), (QList<int> { 0, 0, 0, 0, 1, 1, 2, 2, 3, 0, 3, 0 }));
    EXPECT_EQ(first.image.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(first.image.pixel(2, 1), qRgb(0, 0, 255));
    EXPECT_EQ(first.image.pixel(0, 2), qRgb(255, 255, 255));
    EXPECT_EQ(first.delayMs, 10);

    // The second frame keeps its own size, offset and local table: frames are not composed.
    const GifFrame& second = gif.frame(1);
    EXPECT_EQ(second.image.size(), QSize(2, 2));
    EXPECT_EQ(second.offset, QPoint(1, 1));
    EXPECT_EQ(indices(second.image), (QList<int> { 1, 2, 3, 1 }));
    EXPECT_EQ(second.image.pixel(0, 0), qRgb(255, 255, 0));
    EXPECT_EQ(second.image.pixel(1, 1), qRgb(255, 255, 0));
    EXPECT_EQ(second.image.pixel(0, 1), qRgb(255, 0, 255));

    EXPECT_EQ(gif.comments(), QList<QByteArray> { "two frames" });
    EXPECT_TRUE(gif.frameNumberError(1).isEmpty());
    EXPECT_EQ(gif.frameNumberError(2), QStringLiteral("Invalid frame number 2 (0..1)"));
    EXPECT_EQ(gif.frameNumberError(-1), QStringLiteral("Invalid frame number -1 (0..1)"));
}

TEST(GifImage, InterlacedRowsLandInPlace)
{
    const GifImage gif = loaded(readBytes(testFixture("pictures/interlaced.gif")));
    ASSERT_EQ(gif.frameCount(), 1);
    const QImage& image = gif.frame(0).image;
    ASSERT_EQ(image.size(), QSize(2, 10));
    for (int y = 0; y < 10; ++y) {
        EXPECT_EQ(image.pixelIndex(0, y), y) << "row " << y;
        EXPECT_EQ(image.pixel(1, y), qRgb(y * 16, y * 16, y * 16)) << "row " << y;
    }
}

TEST(GifImage, ATableThatFillsAndIsClearedDecodesEveryPixel)
{
    // The fixture's pixels come from this generator: enough of them for the table to fill several times.
    const GifImage gif = loaded(readBytes(testFixture("pictures/table_cleared.gif")));
    ASSERT_EQ(gif.frameCount(), 1);
    const QImage& image = gif.frame(0).image;
    ASSERT_EQ(image.size(), QSize(128, 256));
    quint32 state = 1;
    int wrong = 0;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 128; ++x) {
            state = (state * 1103515245u + 12345u) & 0x7FFFFFFF;
            wrong += image.pixelIndex(x, y) != int((state >> 16) & 3);
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(GifImage, DamageGivesItsErrorText)
{
    const QByteArray anim = readBytes(testFixture("pictures/anim_two_frames.gif"));
    QByteArray badSeparator = anim;
    badSeparator[badSeparator.size() - 1] = 0x2A;
    QByteArray badCodeSize = anim;
    badCodeSize[badCodeSize.indexOf(QByteArray::fromHex("02068411"))] = 12;

    const struct {
        const char* what;
        QByteArray data;
        QString error;
    } cases[] = {
        { "cut inside the raster", readBytes(testFixture("pictures/truncated.gif")), "Invalid stream format" },
        { "cut before the trailer", anim.left(anim.size() - 1), "Invalid stream format" },
        { "not a GIF", "GIF90a" + anim.mid(6), "Invalid stream format" },
        { "unknown block", badSeparator, "Invalid GIF format seperator: $2A" },
        { "code size 12", badCodeSize, "Invalid LZW Code Size: 12" },
        { "table full, no clear", readBytes(testFixture("pictures/table_never_cleared.gif")), "Code size overflow" },
        { "index past a 2-entry table", oneFrameGif(2, 1, 1, kPixelThree), "Index 3 out of range [0..1]" },
        // clear (4), then code 7 while the table ends at 6
        { "code beyond the table", oneFrameGif(4, 2, 1, QByteArray::fromHex("0202 3C00 00")), "Invalid stream format" },
        // two clear codes and no more
        { "only clear codes", oneFrameGif(4, 1, 1, QByteArray::fromHex("0201 2400")), "Invalid stream format" },
        { "end code before the last pixel", oneFrameGif(4, 2, 1, kPixelThree), "Invalid stream format" },
        // 65535 x 65535 pixels from two bytes of raster: refused before anything is allocated
        { "a huge frame", oneFrameGif(4, 65535, 65535, kPixelThree), "Invalid stream format" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(loadError(c.data).toStdString(), c.error.toStdString()) << c.what;
}

TEST(GifImage, APlainTextBlockPaintsItsGridOverTheFrameThatFollows)
{
    // Two pixels of index 0 on the grey table (0, 40, 80, 120); the text grid covers both, on background 3.
    const QByteArray twoBlack = QByteArray::fromHex("0202040A00");
    QByteArray data = oneFrameGif(4, 2, 1, twoBlack);
    const QByteArray plainText = QByteArray::fromHex("21010C") + le16(0) + le16(0) + le16(2) + le16(1) + char(1)
        + char(1) + char(1) + char(3) + QByteArray::fromHex("00");
    data.insert(data.indexOf(char(0x2C), 13), plainText);
    const GifImage gif = loaded(data);
    ASSERT_EQ(gif.frameCount(), 1);
    ASSERT_TRUE(gif.frame(0).plainText.has_value());
    EXPECT_EQ(gif.frame(0).image.pixelIndex(1, 0), 0);
    const QImage drawn = gif.renderFrame(0);
    ASSERT_EQ(drawn.size(), QSize(2, 1));
    EXPECT_EQ(drawn.pixel(1, 0), qRgb(120, 120, 120)); // entry 3 of the grey table
    EXPECT_TRUE(gif.renderFrame(1).isNull());
}

TEST(GifImage, AHugeScreenWithASmallFrameLoadsWithoutAllocatingTheScreen)
{
    QByteArray data = oneFrameGif(4, 1, 1, kPixelThree);
    data.replace(6, 4, le16(65535) + le16(65535));
    const GifImage gif = loaded(data);
    EXPECT_EQ(gif.size(), QSize(65535, 65535));
    ASSERT_EQ(gif.frameCount(), 1);
    EXPECT_EQ(gif.frame(0).image.pixelIndex(0, 0), 3);
}

TEST(GifImage, ThePictureCapsRefuseFilesValidButForTheirSize)
{
    const struct {
        const char* what;
        QList<QSize> frames;
        bool plainText;
    } refused[] = {
        { "one frame a pixel wider and higher than the frame cap", { QSize(10001, 10001) }, false },
        { "three frames each under the frame cap, together past the byte cap",
            { QSize(10000, 10000), QSize(10000, 10000), QSize(10000, 10000) }, false },
        // 64 MiB of pixels and a 256 MiB copy to draw the text into
        { "a frame drawn with text", { QSize(8192, 8192) }, true },
    };
    for (const auto& c : refused) {
        const QByteArray data = oneColourFrames(c.frames, c.plainText);
        ASSERT_LT(data.size(), 300'000) << c.what; // a small file: the size comes from the frames alone
        GifImage gif;
        EXPECT_FALSE(gif.load(data)) << c.what;
        EXPECT_TRUE(gif.tooLarge()) << c.what;
        EXPECT_EQ(gif.frameCount(), 0) << c.what;
        EXPECT_EQ(gif.decodedBytes(), 0) << c.what;
    }
}

TEST(GifImage, FilesAtTheCapsLoadAndDecodeOnlyTheFramesAskedFor)
{
    {
        const GifImage gif = loaded(oneColourFrames({ QSize(10000, 10000) }));
        ASSERT_EQ(gif.frameCount(), 1);
        EXPECT_EQ(gif.frame(0).image.pixelIndex(9999, 9999), 1);
    }
    // Four frames of 64 MiB are the byte cap exactly. Loading decodes the first; the last is decoded when it
    // is asked for, and the ones between never are.
    const QSize quarter(8192, 8192);
    const GifImage gif = loaded(oneColourFrames({ quarter, quarter, quarter, quarter }));
    ASSERT_EQ(gif.frameCount(), 4);
    EXPECT_EQ(gif.declaredBytes(), kMaxPictureBytes);
    EXPECT_EQ(gif.decodedBytes(), kMaxPictureBytes / 4);
    EXPECT_EQ(gif.frame(3).image.pixelIndex(8191, 8191), 1);
    EXPECT_EQ(gif.decodedBytes(), kMaxPictureBytes / 2);
}

TEST(GifImage, ALaterFrameFoundDamagedWhenDecodedIsEmptyAndSaysWhy)
{
    // The second frame's data ends with the end code before its second pixel.
    QByteArray data = oneColourFrames({ QSize(2, 1), QSize(2, 1) });
    const QByteArray second = char(0x2C) + le16(0) + le16(0) + le16(2) + le16(1) + char(0);
    const qsizetype at = data.lastIndexOf(second) + second.size();
    data.replace(at, data.size() - 1 - at, kPixelThree);
    const GifImage gif = loaded(data);
    ASSERT_EQ(gif.frameCount(), 2);
    EXPECT_EQ(gif.frame(0).image.pixelIndex(1, 0), 1);
    EXPECT_TRUE(gif.frame(1).image.isNull());
    EXPECT_EQ(gif.frame(1).decodeError.toStdString(), "Invalid stream format");
    EXPECT_TRUE(gif.renderFrame(1).isNull());
}
