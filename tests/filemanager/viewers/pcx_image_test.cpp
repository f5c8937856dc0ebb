// The PCX decoder on hand-written files: palette and 24-bit pixels, and damaged files refused.
#include "filemanager/viewers/pcx_image.h"
#include "filemanager/viewers/picture_limits.h"
#include "picture_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

TEST(PcxImage, PaletteImageGivesIndicesAndTheTrailingPalette)
{
    // The one-argument call decodes without asking for an error text, so only the image shows
    // whether decoding worked.
    const QImage image = decodePcx(readBytes(testFixture("pictures/palette8.pcx")));
    ASSERT_EQ(image.size(), QSize(5, 3));
    // Indices of 0xC0 and above would read as run counts in PCX run-length data, so these rows
    // check that such values, which the file must store as a count of one followed by the value,
    // come out as literal indices.
    const int rows[3][5] = { { 7, 7, 7, 7, 0xC5 }, { 1, 2, 3, 0xFF, 0 }, { 0xC0, 0xC0, 9, 9, 9 } };
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            const int i = rows[y][x];
            EXPECT_EQ(image.pixelIndex(x, y), i) << x << "," << y;
            // The fixture's palette maps index i to (i, 255 - i, i * 7 & 0xFF), so index 7 must
            // read as (7, 248, 49).
            EXPECT_EQ(image.pixel(x, y), qRgb(i, 255 - i, (i * 7) & 0xFF)) << x << "," << y;
        }
    }
}

TEST(PcxImage, TwentyFourBitImageJoinsItsPlanes)
{
    // A 24-bit PCX stores each scan line as a red, a green and a blue plane in turn, which the
    // decoder must interleave into one pixel per column.
    const QImage image = decodePcx(readBytes(testFixture("pictures/rgb24.pcx")));
    ASSERT_EQ(image.size(), QSize(3, 2));
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(1, 0), qRgb(0, 128, 0));
    EXPECT_EQ(image.pixel(2, 0), qRgb(10, 20, 30));
    EXPECT_EQ(image.pixel(0, 1), qRgb(200, 200, 200));
    EXPECT_EQ(image.pixel(1, 1), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(2, 1), qRgb(1, 2, 3));
}

TEST(PcxImage, DamagedFilesAreRefused)
{
    const QByteArray good = readBytes(testFixture("pictures/rgb24.pcx"));
    QByteArray huge = good;
    huge[8] = huge[9] = huge[10] = huge[11] = char(0xFF); // 65536 x 65536 from a few bytes of data
    QByteArray narrowLines = good;
    narrowLines[66] = 2; // lines of 2 bytes cannot hold 3 pixels
    QByteArray oddLayout = good;
    oddLayout[65] = 2; // 8 bits in 2 planes
    // Every case starts from the valid 24-bit file and damages one thing; "header only" keeps the
    // 128-byte header with no scan lines, and "not PCX" overwrites the leading marker byte.
    const struct {
        const char* what;
        QByteArray data;
    } cases[] = {
        { "empty", QByteArray() },
        { "header only", good.left(128) },
        { "cut inside the lines", good.left(good.size() - 3) },
        { "not PCX", "BM" + good.mid(2) },
        { "huge", huge },
        { "lines too narrow", narrowLines },
        { "unknown layout", oddLayout },
    };
    // A refusal must give both a null image and a non-empty error text, so a decoder that fails
    // quietly does not pass.
    for (const auto& c : cases) {
        QString error;
        EXPECT_TRUE(decodePcx(c.data, &error).isNull()) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
}

TEST(PcxImage, ThePictureCapsRefuseFilesValidButForTheirSizeAndFilesAtThemLoad)
{
    // 8192 x 8193 pixels of 32 bits pass the byte cap by one line; 10001 x 10000 pass the pixel cap.
    for (const QByteArray& data : { oneValuePcx(8192, 8193, 8, 3), oneValuePcx(10001, 10000, 8, 1) }) {
        // Three planes of 8 bits become 4-byte pixels, so a line of 8192 is 32768 bytes; 10001 x
        // 10000 is 10000 pixels over 10000 x 10000.
        QString error;
        EXPECT_TRUE(decodePcx(data, &error).isNull());
        EXPECT_EQ(error.toStdString(), pictureTooLargeText().toStdString());
    }
    // The file repeats the byte 1 in a single 8-bit plane, so every pixel, the last one included,
    // has index 1.
    const QImage atPixelCap = decodePcx(oneValuePcx(10000, 10000, 8, 1));
    ASSERT_EQ(atPixelCap.size(), QSize(10000, 10000));
    EXPECT_EQ(atPixelCap.pixelIndex(9999, 9999), 1);
    // Every byte is 1 in all three planes, so the bottom-right pixel must be (1, 1, 1).
    const QImage underByteCap = decodePcx(oneValuePcx(8192, 8191, 8, 3));
    ASSERT_EQ(underByteCap.size(), QSize(8192, 8191));
    EXPECT_EQ(underByteCap.pixel(8191, 8190), qRgb(1, 1, 1));
}
