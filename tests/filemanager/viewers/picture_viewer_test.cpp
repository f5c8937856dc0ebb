// The picture box's scale arithmetic, the loader's choice of decoder and its failures, GIF frame times,
// and the viewer's folder list, previous and next, and slide show, on real files and offscreen windows.
#include "filemanager/viewers/gif_player.h"
#include "filemanager/viewers/picture_box.h"
#include "filemanager/viewers/picture_image.h"
#include "filemanager/viewers/picture_limits.h"
#include "filemanager/viewers/picture_viewer.h"
#include "picture_fixture.h"
#include "support/modal_driver.h"
#include "support/test_support.h"
#include "tick_probe.h"
#include "util/native_name.h"
#include "watchdog.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The image is written into an in-memory buffer in the named Qt format. A failed save records a
// non-fatal test failure and returns whatever bytes were written, possibly none.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return data;
}

QImage filled(int width, int height, QColor colour)
{
    // RGB32 pixels are opaque, so pixel() can be compared directly with QColor(...).rgb().
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A picture file of one colour, in the format its name asks for.
QString pictureFile(TestDir& dir, const QString& name, int width, int height, QColor colour = Qt::red)
{
    // Only the endings ".jpg" and ".tif" pick another format; every other name, such as "a.bmp" or
    // "album.jpg/inner.bmp", is written as BMP.
    const char* format = name.endsWith(".jpg") ? "jpeg" : name.endsWith(".tif") ? "tiff" : "bmp";
    return dir.createFile(name, encoded(filled(width, height, colour), format));
}

// An uncompressed 24-bit TGA of one colour, with the version 2 footer (Qt reads TGA but does not write it).
QByteArray tgaFile(int width, int height, QColor colour)
{
    // Byte 2 set to 2 is the TGA code for an uncompressed true-colour picture. Bytes 12 to 15 hold
    // width and height little-endian, and byte 16 gives 24 bits a pixel. With one colour the row
    // order does not matter.
    QByteArray data(18, '\0');
    data[2] = 2;
    data[12] = char(width & 0xFF);
    data[13] = char(width >> 8);
    data[14] = char(height & 0xFF);
    data[15] = char(height >> 8);
    data[16] = 24;
    // TGA stores each pixel as blue, green, red.
    for (int i = 0; i < width * height; ++i)
        data += QByteArray(1, char(colour.blue())) + char(colour.green()) + char(colour.red());
    // Eight zero bytes fill the extension and developer offsets, and the 18-byte signature
    // includes its terminating NUL. Together they make the 26 bytes that the "version1.tga" case
    // chops off.
    return data + QByteArray(8, '\0') + QByteArray("TRUEVISION-XFILE.", 18);
}

// A run-length coded 8-bit BMP (what ".rle" files hold) of one colour: each row one run of index 0.
QByteArray rle8Bitmap(int width, int height, QColor colour)
{
    // Each row is one run whose count is a single byte, so width must not exceed 255.
    QByteArray pixels;
    for (int y = 0; y < height; ++y)
        pixels += QByteArray(1, char(width)) + '\0' + '\0' + '\0'; // a run, then the end of the line
    pixels += QByteArray(1, '\0') + '\1'; // the end of the picture
    auto le32 = [](int v) { return QByteArray(1, char(v)) + char(v >> 8) + char(v >> 16) + char(v >> 24); };
    const QByteArray palette = QByteArray(1, char(colour.blue())) + char(colour.green()) + char(colour.red()) + '\0';
    // The info header gives 40 bytes, the width, a positive (bottom-up) height, 1 plane, 8 bits
    // and compression 1, which is BMP's RLE8. It adds the data size, 2835 pixels a metre both
    // ways, and 1 colour used and important, so the palette holds one entry.
    QByteArray info = le32(40) + le32(width) + le32(height) + QByteArray(1, 1) + '\0' + QByteArray(1, 8) + '\0'
        + le32(1) + le32(int(pixels.size())) + le32(2835) + le32(2835) + le32(1) + le32(1);
    // 14 bytes of file header, 40 of info header and one 4-byte palette entry give 58.
    const int offset = 14 + int(info.size()) + int(palette.size());
    return "BM" + le32(offset + int(pixels.size())) + le32(0) + le32(offset) + info + palette + pixels;
}

// The headers of a 32-bit BMP of the given size, without its pixels.
QByteArray bitmapHeader(int width, int height)
{
    auto le32 = [](int v) { return QByteArray(1, char(v)) + char(v >> 8) + char(v >> 16) + char(v >> 24); };
    // For 8192 x 8193 this is 268468224 bytes, still inside int, and no pixel bytes follow the
    // headers. The loader can only refuse it with the too-large text from what the header
    // declares.
    const int pixelBytes = width * 4 * height;
    return "BM" + le32(54 + pixelBytes) + le32(0) + le32(54) + le32(40) + le32(width) + le32(height) + QByteArray(1, 1)
        + '\0' + QByteArray(1, 32) + '\0' + le32(0) + le32(pixelBytes) + le32(2835) + le32(2835) + le32(0) + le32(0);
}

// The tolerance applies to each channel on its own, so JPEG's small shifts in every channel still
// match.
bool sameColour(QRgb a, QRgb b, int tolerance = 8) // JPEG is lossy
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// A box whose client area is exactly width x height while no scroll bar shows.
struct ShownBox {
    ShownBox(int width, int height)
    {
        box.resize(width, height);
        box.show();
        // A window with no area is never exposed, so waiting for it would only time out.
        if (width > 0 && height > 0)
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&box));
    }
    PictureBox box;
};

// Shows path in the box and waits until its load has ended.
void showAndWait(PictureBox& box, const QString& path)
{
    box.showPicture(path);
    // The three-minute limit leaves room for pictures at the decoders' caps, which take long to
    // decode.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !box.isLoading(); }, 180000)) << path.toStdString();
}

// Waits until the picture the viewer was asked for last has loaded.
void waitLoaded(PictureViewer& viewer)
{
    ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer.pictureBox()->isLoading(); }, 180000));
}

// Waits until no load of any viewer is still running on the pool and what they posted has arrived.
void settleBackgroundLoads()
{
    // waitForDone blocks until every pool task has ended. The first processEvents then delivers
    // what they posted, and the second delivers whatever those handlers posted in turn.
    QThreadPool::globalInstance()->waitForDone();
    QApplication::processEvents();
    QApplication::processEvents();
}

// The callback reads the "message" property of every child of the modal window, keeping the last
// one found, then closes the window if it is a dialog. shown is captured by reference, so it must
// outlive the driver that calls this.
std::function<void(QWidget*)> readOkBox(QString& shown)
{
    return [&shown](QWidget* modal) {
        for (QObject* child : modal->findChildren<QObject*>()) {
            if (child->property("message").isValid())
                shown = child->property("message").toString();
        }
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->done(1);
    };
}

} // namespace

// scale is the picture's size over the shown size in percent, rounded up. For example 1200 x 800
// in 760 x 335 needs 800 / 335 = 2.388, so 239; that shows 502 x 334 at x = (760 - 502) / 2 = 129.
// A picture that fits keeps 100 and is centred: (500 - 100) / 2 = 200.
TEST(PictureBox, FitsLargePicturesAndCentresSmallOnes)
{
    TestDir dir;
    const struct {
        QSize picture;
        QSize client;
        int scale;
        QRect geometry;
    } cases[] = {
        { { 2000, 1000 }, { 500, 400 }, 400, { 0, 75, 500, 250 } },
        { { 100, 50 }, { 500, 400 }, 100, { 200, 175, 100, 50 } },
        { { 600, 300 }, { 500, 400 }, 120, { 0, 75, 500, 250 } }, // only the width is too large
        { { 300, 1000 }, { 500, 400 }, 250, { 190, 0, 120, 400 } },
        { { 999, 333 }, { 500, 400 }, 200, { 0, 117, 499, 166 } }, // 199.8 rounds up: never too wide
        { { 1200, 800 }, { 760, 335 }, 239, { 129, 0, 502, 334 } },
    };
    // Each picture gets its own file name, because the box does not read the same path again.
    int n = 0;
    for (const auto& c : cases) {
        // A fresh box for each case, so no scale or scroll position is carried over.
        ShownBox shown(c.client.width(), c.client.height());
        showAndWait(
            shown.box, pictureFile(dir, QStringLiteral("p%1.jpg").arg(n++), c.picture.width(), c.picture.height()));
        EXPECT_EQ(shown.box.scale(), c.scale) << c.picture.width() << "x" << c.picture.height();
        EXPECT_EQ(shown.box.image()->geometry(), c.geometry) << c.picture.width() << "x" << c.picture.height();
        EXPECT_TRUE(shown.box.image()->isVisible());
    }
}

TEST(PictureBox, AFitInABoxWithNoClientAreaKeepsRealSize)
{
    TestDir dir;
    ShownBox shown(0, 0);
    // With no viewport size there is nothing to fit into, so the fit must fall back to real size
    // instead of dividing by zero.
    ASSERT_TRUE(shown.box.maximumViewportSize().isEmpty());
    showAndWait(shown.box, pictureFile(dir, "big.bmp", 300, 200));
    EXPECT_EQ(shown.box.scale(), 100);
    EXPECT_EQ(shown.box.image()->size(), QSize(300, 200));
    EXPECT_EQ(shown.box.image()->fileName(), dir.filePath("big.bmp"));
}

TEST(PictureBox, RealSizeScrollsAndTheNextPictureIsFittedAgain)
{
    TestDir dir;
    ShownBox shown(500, 400);
    showAndWait(shown.box, pictureFile(dir, "a.jpg", 2000, 1000));
    ASSERT_EQ(shown.box.scale(), 400);
    // Real size turns the fit off; the 2000 x 1000 picture overflows the 500 x 400 box both ways.
    shown.box.setScale(100);
    EXPECT_EQ(shown.box.image()->size(), QSize(2000, 1000));
    EXPECT_GT(shown.box.horizontalScrollBar()->maximum(), 0);
    EXPECT_GT(shown.box.verticalScrollBar()->maximum(), 0);
    shown.box.horizontalScrollBar()->setValue(300);
    EXPECT_EQ(shown.box.image()->x(), -300);

    // The new picture is fitted again: 1600 / 400 gives 400, so 1000 x 1600 shows as 250 x 400,
    // with nothing left to scroll sideways.
    showAndWait(shown.box, pictureFile(dir, "b.jpg", 1000, 1600));
    EXPECT_EQ(shown.box.scale(), 400);
    EXPECT_EQ(shown.box.image()->size(), QSize(250, 400));
    EXPECT_EQ(shown.box.horizontalScrollBar()->maximum(), 0);
}

TEST(PictureBox, ZoomStepsStopAtTwoAndTheMouseZooms)
{
    TestDir dir;
    ShownBox shown(500, 400);
    showAndWait(shown.box, pictureFile(dir, "a.bmp", 40, 20));
    ASSERT_EQ(shown.box.scale(), 100);
    QList<int> steps;
    for (int i = 0; i < 13; ++i) {
        shown.box.zoomIn();
        steps.append(shown.box.scale());
    }
    // Each step matches dividing by 1.5 and rounding up: 20 / 1.5 = 13.3 gives 14, and 3 / 1.5
    // gives 2, where it stays.
    EXPECT_EQ(steps, (QList<int> { 67, 45, 30, 20, 14, 10, 7, 5, 4, 3, 2, 2, 2 }));
    // At scale 2 the 40 x 20 picture is drawn fifty times larger.
    EXPECT_EQ(shown.box.image()->size(), QSize(2000, 1000));
    shown.box.zoomOut();
    EXPECT_EQ(shown.box.scale(), 2);

    // Fitting again returns to 100 because 40 x 20 already fits.
    shown.box.setAutoFit(true);
    EXPECT_EQ(shown.box.scale(), 100);
    QTest::mouseClick(shown.box.image(), Qt::LeftButton);
    // Each left click multiplies the scale by 4/3 rounded down (100 to 133, then 177), and a right
    // click by 2/3 (177 to 118).
    EXPECT_EQ(shown.box.scale(), 133);
    QTest::mouseClick(shown.box.image(), Qt::LeftButton);
    EXPECT_EQ(shown.box.scale(), 177);
    QTest::mouseClick(shown.box.image(), Qt::RightButton);
    EXPECT_EQ(shown.box.scale(), 118);

    for (int i = 0; i < 200; ++i)
        shown.box.zoomOut();
    // However many steps are taken, the scale stays positive and within kSmallestScale.
    EXPECT_GT(shown.box.scale(), 0);
    EXPECT_LE(shown.box.scale(), PictureBox::kSmallestScale);
}

TEST(PictureBox, TheSamePathTwiceIsNotReadAgain)
{
    TestDir dir;
    ShownBox shown(200, 200);
    const QString a = pictureFile(dir, "a.bmp", 4, 4, Qt::red);
    const QString b = pictureFile(dir, "b.bmp", 4, 4, Qt::green);
    showAndWait(shown.box, a);
    // The file is rewritten in blue, but showing the same path again keeps the red picture already
    // read.
    pictureFile(dir, "a.bmp", 4, 4, Qt::blue);
    showAndWait(shown.box, a);
    EXPECT_EQ(shown.box.image()->currentImage().pixel(0, 0), QColor(Qt::red).rgb());
    showAndWait(shown.box, b);
    // After another path, a is read afresh and now shows blue.
    showAndWait(shown.box, a);
    EXPECT_EQ(shown.box.image()->currentImage().pixel(0, 0), QColor(Qt::blue).rgb());
}

TEST(PictureLoader, EachExtensionReachesItsReaderAndFailuresKeepOrEmptyThePicture)
{
    TestDir dir;
    ShownBox shown(200, 200);
    const QString start = pictureFile(dir, "start.bmp", 4, 4, Qt::green);
    const QRgb green = QColor(Qt::green).rgb();
    const QRgb blue = QColor(Qt::blue).rgb();
    const QImage bluePicture = filled(3, 2, Qt::blue);

    // Shown: the file becomes current and is drawn. Previous: the load is refused and the box
    // keeps start. Empty: the file becomes current but shows nothing.
    enum Outcome { Shown, Previous, Empty };
    const struct {
        QString name;
        QByteArray data;
        Outcome outcome;
    } cases[] = {
        { "tiff.tif", encoded(bluePicture, "tiff"), Shown },
        { "tiff.TIFF", encoded(bluePicture, "tiff"), Shown },
        { "jpeg.jif", encoded(bluePicture, "jpeg"), Shown },
        { "bitmap.dib", encoded(bluePicture, "bmp"), Shown },
        { "bitmap.rle", rle8Bitmap(3, 2, Qt::blue), Shown },
        { "icon.ico", encoded(bluePicture, "ico"), Shown },
        { "targa.tga", tgaFile(3, 2, Qt::blue), Shown },
        { "version1.tga", tgaFile(3, 2, Qt::blue).chopped(26), Shown }, // without the footer
        { "jpeg.jpe", encoded(bluePicture, "jpeg"), Shown },
        { "portable.png", encoded(bluePicture, "png"), Previous }, // no kind: not loaded at all
        { "mac.pct", encoded(bluePicture, "bmp"), Previous }, // nothing here reads these
        { "damaged.tif", "not a tiff", Previous },
        { "damaged.pcx", "not a pcx", Previous },
        { "damaged.jpg", "not a jpeg", Empty },
        { "damaged.bmp", QByteArray(), Empty },
        { "damaged.gif", readBytes(testFixture("pictures/truncated.gif")), Empty },
    };
    for (const auto& c : cases) {
        // Start is shown before every case, so each result is measured against the same green
        // picture.
        showAndWait(shown.box, start);
        ASSERT_EQ(shown.box.image()->currentImage().pixel(0, 0), green);
        const QString path = dir.createFile(c.name, c.data);
        showAndWait(shown.box, path);
        const QImage now = shown.box.image()->currentImage();
        switch (c.outcome) {
        case Shown:
            EXPECT_EQ(shown.box.image()->fileName(), path) << c.name.toStdString();
            EXPECT_EQ(now.size(), QSize(3, 2)) << c.name.toStdString();
            // sameColour allows for the JPEG cases losing a little colour.
            EXPECT_TRUE(!now.isNull() && sameColour(now.pixel(1, 1), blue)) << c.name.toStdString();
            break;
        case Previous:
            EXPECT_EQ(shown.box.image()->fileName(), start) << c.name.toStdString();
            EXPECT_EQ(now.pixel(0, 0), green) << c.name.toStdString();
            break;
        case Empty:
            EXPECT_EQ(shown.box.image()->fileName(), path) << c.name.toStdString();
            EXPECT_TRUE(shown.box.image()->isEmpty()) << c.name.toStdString();
            break;
        }
    }
    // A named pipe called like a picture is no picture: refused at once instead of blocking in the open.
    for (const char* name : { "pipe.jpg", "pipe.pcx" }) {
        const QString fifo = dir.filePath(name);
        // mkfifo returns 0 once the named pipe exists.
        ASSERT_EQ(::mkfifo(nameToBytes(fifo).constData(), 0600), 0);
        // An open that blocks on the pipe would hang the test; the watchdog stops it after 30
        // seconds.
        Watchdog watchdog(std::chrono::seconds(30), std::string("showing the pipe ") + name);
        showAndWait(shown.box, start);
        showAndWait(shown.box, fifo);
        // Either a refusal that keeps start or an empty current file counts, as long as the pipe
        // is not waited on.
        EXPECT_TRUE(shown.box.image()->fileName() == start || shown.box.image()->isEmpty()) << name;
    }
    // A missing file of a kind Qt reads also becomes the current file, empty.
    showAndWait(shown.box, dir.filePath("missing.jpg"));
    EXPECT_TRUE(shown.box.image()->isEmpty());
    EXPECT_EQ(shown.box.image()->fileName(), dir.filePath("missing.jpg"));
}

TEST(PictureLoader, PicturesOverTheCapsAndFilesThatAreNoFileSayWhyInPlaceOfThePicture)
{
    TestDir dir;
    ShownBox shown(200, 200);
    const QString start = pictureFile(dir, "start.bmp", 4, 4, Qt::green);
    // Each case below loads into the same box, so the pipe is made once here.
    const QString fifo = dir.filePath("pipe.gif");
    ASSERT_EQ(::mkfifo(nameToBytes(fifo).constData(), 0600), 0);
    const QSize frame(10000, 10000);
    const struct {
        QString path;
        QString message;
    } cases[] = {
        // three frames that only together pass the byte cap
        { dir.createFile("frames.gif", oneColourFrames({ frame, frame, frame })), pictureTooLargeText() },
        { dir.createFile("wide.pcx", oneValuePcx(8192, 8193, 8, 3)), pictureTooLargeText() },
        // a header that declares 32-bit pixels one line past the byte cap, read by Qt's reader
        { dir.createFile("wide.bmp", bitmapHeader(8192, 8193)), pictureTooLargeText() },
        { fifo, QStringLiteral("不是普通文件：命名管道") },
    };
    for (const auto& c : cases) {
        showAndWait(shown.box, start);
        // An empty message after start shows that the previous case's message was cleared.
        ASSERT_TRUE(shown.box.messageText().isEmpty());
        Watchdog watchdog(std::chrono::seconds(60), "showing " + c.path.toStdString());
        showAndWait(shown.box, c.path);
        // Compared as std::string so a mismatch prints both texts readably.
        EXPECT_EQ(shown.box.messageText().toStdString(), c.message.toStdString()) << c.path.toStdString();
        // Each refused file still becomes the current file, with the message shown in place of the
        // picture.
        EXPECT_TRUE(shown.box.image()->isEmpty()) << c.path.toStdString();
        EXPECT_EQ(shown.box.image()->fileName(), c.path);
    }
}

TEST(PictureLoader, PcxAndNamesThatAreNotUtf8AreRead)
{
    TestDir dir;
    ShownBox shown(200, 200);
    // The upper-case ".PCX" checks that the extension is matched whatever its case.
    const QString pcx = dir.createFile("palette.PCX", readBytes(testFixture("pictures/palette8.pcx")));
    showAndWait(shown.box, pcx);
    EXPECT_EQ(shown.box.image()->fileName(), pcx);
    // Pixel (0, 0) has index 7, which the fixture's palette maps to (7, 248, 49).
    EXPECT_EQ(shown.box.image()->currentImage().pixel(0, 0), qRgb(7, 248, 49));

    // A name whose bytes are not UTF-8, built from raw bytes so it cannot be spelt through a Qt
    // string on the way.
    const QString odd = nameFromBytes(nameToBytes(dir.path()) + "/\xb2\xe2\xca\xd4.bmp");
    const QByteArray bmp = encoded(filled(2, 2, Qt::blue), "bmp");
    // POSIX open and write use the raw bytes of the name, so the file exists under exactly those
    // bytes.
    const int fd = ::open(nameToBytes(odd).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bmp.constData(), size_t(bmp.size())), bmp.size());
    ::close(fd);
    showAndWait(shown.box, odd);
    EXPECT_EQ(shown.box.image()->fileName(), odd);
    EXPECT_EQ(shown.box.image()->currentImage().pixel(1, 1), QColor(Qt::blue).rgb());
    ::unlink(nameToBytes(odd).constData()); // QTemporaryDir cannot remove a name it cannot spell
}

TEST(PictureLoader, EveryGifFrameShowsFor500msWhateverTheFileSays)
{
    TestDir dir;
    ShownBox shown(200, 200);
    const QString path = dir.createFile("anim.gif", readBytes(testFixture("pictures/anim_two_frames.gif")));
    QElapsedTimer sinceLoad;
    sinceLoad.start();
    showAndWait(shown.box, path);
    // Only a GIF gets a player, so a null here would mean the file was not treated as animated.
    GifPlayer* player = shown.box.image()->gifPlayer();
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(player->frameCount(), 2);
    EXPECT_EQ(player->gif().frame(0).delayMs, 10); // what the file asks for
    EXPECT_EQ(player->displayTime(0), 500);
    EXPECT_EQ(player->displayTime(1), 500);
    EXPECT_TRUE(player->isAnimating());
    // The clock is shared and static, and runs at the fixed 500 ms frame time.
    EXPECT_EQ(GifPlayer::clockInterval(), 500);
    EXPECT_EQ(shown.box.image()->pictureSize(), QSize(4, 3)); // the logical screen, not a frame's size

    QSignalSpy changed(player, &GifPlayer::frameChanged);
    ASSERT_TRUE(changed.wait(5000));
    // kTolerance allows the timer to fire slightly early.
    EXPECT_GE(sinceLoad.elapsed(), 500 - GifPlayer::kTolerance);
    EXPECT_EQ(player->currentFrame(), 1);
    // The second frame (2x2, yellow at its corner) is what is drawn now.
    EXPECT_EQ(shown.box.image()->currentImage().size(), QSize(2, 2));
    EXPECT_EQ(shown.box.image()->currentImage().pixel(0, 0), qRgb(255, 255, 0));
    sinceLoad.restart();
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_GE(sinceLoad.elapsed(), 500 - GifPlayer::kTolerance);
    EXPECT_EQ(player->currentFrame(), 0); // the loop starts over

    // A still picture stops the clock.
    showAndWait(shown.box, pictureFile(dir, "still.bmp", 2, 2));
    // With no GIF on show the shared clock stops, which reads as an interval of 0.
    EXPECT_EQ(GifPlayer::clockInterval(), 0);
}

TEST(PictureLoader, AStillPictureUnderTheCapsLoadsWhateverTheReadersOwnLimitSays)
{
    // 144 MB decoded: under the picture caps, over the image readers' default allocation limit of 128 MB.
    TestDir dir;
    ShownBox shown(300, 200);
    const QString path = pictureFile(dir, "large.jpg", 6000, 6000, Qt::blue);
    showAndWait(shown.box, path);
    EXPECT_TRUE(shown.box.messageText().isEmpty());
    ASSERT_EQ(shown.box.image()->pictureSize(), QSize(6000, 6000));
    // The far corner checks that the whole picture was decoded, not cut short at a reader's limit.
    EXPECT_TRUE(sameColour(shown.box.image()->currentImage().pixel(5999, 5999), QColor(Qt::blue).rgb()));
}

TEST(PictureBox, APictureAtTheCapsDecodesAndAnimatesWhileTheWindowKeepsAnswering)
{
    // Two frames of a hundred million pixels: the pixel cap each, together under the byte cap.
    TestDir dir;
    ShownBox shown(300, 200);
    const QString path = dir.createFile("huge.gif", oneColourFrames({ QSize(10000, 10000), QSize(10000, 10000) }));
    // The probe counts ticks of the GUI thread's event loop, so a long block while decoding shows
    // as a long gap.
    const TickProbe probe;
    showAndWait(shown.box, path);
    // repaint draws at once on the GUI thread, so the cost of painting the huge picture falls
    // inside what the probe measures.
    shown.box.viewport()->repaint();
    EXPECT_EQ(shown.box.image()->fileName(), path);
    EXPECT_TRUE(shown.box.messageText().isEmpty());
    EXPECT_EQ(shown.box.image()->pictureSize(), QSize(10000, 10000));
    EXPECT_TRUE(shown.box.image()->isVisible());
    GifPlayer* player = shown.box.image()->gifPlayer();
    ASSERT_NE(player, nullptr);
    // The second frame is decoded when it is first due, on the pool; the first stays until it is ready.
    QSignalSpy changed(player, &GifPlayer::frameChanged);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !changed.isEmpty(); }, 180000));
    EXPECT_EQ(player->currentFrame(), 1);
    // Every pixel of the one-colour raster has index 1, including the last one.
    EXPECT_EQ(shown.box.image()->currentImage().pixelIndex(9999, 9999), 1);
    shown.box.viewport()->repaint();
    // The longest gap stays under two seconds only if decoding stayed on the pool and off the GUI
    // thread.
    EXPECT_LT(probe.longestGapMs(), 2000) << "after " << probe.ticks() << " ticks";
}

TEST(PictureBox, OnlyThePictureChosenLastIsShown)
{
    TestDir dir;
    ShownBox shown(200, 200);
    const QString slow = dir.createFile("slow.gif", oneColourFrames({ QSize(10000, 10000) }));
    const QString small = pictureFile(dir, "small.bmp", 4, 4, Qt::blue);
    const QString photo = pictureFile(dir, "photo.jpg", 40, 20, Qt::green);
    const QString damaged = dir.createFile("damaged.tif", "not a tiff");
    QSignalSpy loaded(&shown.box, &PictureBox::pictureLoaded);

    shown.box.showPicture(slow);
    // Small is chosen before slow's load can end, so slow's result must be dropped when it
    // arrives.
    shown.box.showPicture(small);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.box.isLoading(); }, 60000));
    // Waiting for the pool lets slow's load finish and post, so a late result would show in the
    // checks below.
    settleBackgroundLoads();
    // Only one pictureLoaded, for small, proves slow's result was thrown away.
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0][0].toString(), small);
    EXPECT_EQ(shown.box.image()->fileName(), small);
    EXPECT_EQ(shown.box.image()->currentImage().pixel(0, 0), QColor(Qt::blue).rgb());

    // A file that does not load leaves the current one, even when that one's load gave way to it.
    shown.box.showPicture(photo);
    shown.box.showPicture(damaged);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.box.isLoading(); }, 60000));
    settleBackgroundLoads();
    // The photo's load gave way to the damaged file; when that failed, the photo stayed current.
    EXPECT_EQ(shown.box.image()->fileName(), photo);
    EXPECT_EQ(shown.box.image()->pictureSize(), QSize(40, 20));
    EXPECT_TRUE(shown.box.image()->isVisible());

    // The current file chosen again while another loads takes the place back at once.
    shown.box.showPicture(damaged);
    EXPECT_FALSE(shown.box.image()->isVisible()); // the old picture is not on show while another loads
    shown.box.showPicture(photo);
    // Choosing the file already current ends the pending load at once, with no new read.
    EXPECT_FALSE(shown.box.isLoading());
    settleBackgroundLoads();
    EXPECT_EQ(shown.box.image()->fileName(), photo);
    EXPECT_EQ(shown.box.image()->pictureSize(), QSize(40, 20));
    EXPECT_TRUE(shown.box.image()->isVisible());
}

TEST(PictureViewer, TheFolderListHoldsEveryPictureEntryAndIsReadOncePerFolder)
{
    TestDir dir;
    const QString a = pictureFile(dir, "a.bmp", 2, 2);
    const QString b = pictureFile(dir, "B.JPG", 2, 2);
    dir.createFile("notes.txt", "x");
    dir.createFile("c.gif", readBytes(testFixture("pictures/anim_two_frames.gif")));
    // A folder named like a picture is listed as an entry, and the file inside it is not.
    dir.createDir("album.jpg");
    pictureFile(dir, "album.jpg/inner.bmp", 2, 2);

    PictureViewer viewer;
    viewer.ShowFile(a);
    waitLoaded(viewer);
    EXPECT_EQ(viewer.folder(), dir.path() + "/");
    const QStringList listed = viewer.pictures();
    EXPECT_EQ(std::set<QString>(listed.begin(), listed.end()),
        (std::set<QString> { a, b, dir.filePath("c.gif"), dir.filePath("album.jpg") }));

    pictureFile(dir, "later.bmp", 2, 2);
    viewer.ShowFile(b);
    waitLoaded(viewer);
    // later.bmp was made after the folder was read; showing another file of the same folder keeps
    // the old list.
    EXPECT_EQ(viewer.pictures(), listed);
    EXPECT_EQ(viewer.CurrentFileName(), b);
}

TEST(PictureViewer, PreviousAndNextStepThroughTheListAndStopAtItsEnds)
{
    TestDir dir;
    pictureFile(dir, "one.bmp", 2, 2);
    pictureFile(dir, "two.bmp", 2, 2);
    PictureViewer viewer;
    viewer.ShowFile(dir.filePath("one.bmp"));
    waitLoaded(viewer);
    const QStringList list = viewer.pictures();
    ASSERT_EQ(list.size(), 2);

    // The list's order is not assumed, so the first entry is shown by name.
    viewer.ShowFile(list[0]);
    waitLoaded(viewer);
    QString said;
    {
        // The driver answers the message box that previous opens at the first entry; it only acts
        // while this block lasts.
        ModalDriver driver(readOkBox(said));
        viewer.previousAction()->trigger();
        waitLoaded(viewer);
    }
    EXPECT_EQ(said, QStringLiteral("对不起！已经到达文件头！"));
    EXPECT_EQ(viewer.CurrentFileName(), list[0]);

    viewer.nextAction()->trigger();
    waitLoaded(viewer);
    EXPECT_EQ(viewer.CurrentFileName(), list[1]);
    said.clear();
    {
        ModalDriver driver(readOkBox(said));
        viewer.nextAction()->trigger();
        waitLoaded(viewer);
    }
    EXPECT_EQ(said, QStringLiteral("对不起！已经到达文件尾！"));
    viewer.previousAction()->trigger();
    waitLoaded(viewer);
    EXPECT_EQ(viewer.CurrentFileName(), list[0]);

    // The current file is found whatever its letter case.
    TestDir other;
    const QString upper = pictureFile(other, "X.BMP", 2, 2);
    pictureFile(other, "y.bmp", 2, 2);
    viewer.ShowFile(upper);
    waitLoaded(viewer);
    const QStringList otherList = viewer.pictures();
    viewer.nextAction()->trigger();
    waitLoaded(viewer);
    // If X.BMP is first, next moves to the other entry; if it is last, next stays on it.
    EXPECT_EQ(viewer.CurrentFileName(), otherList.indexOf(upper) == 0 ? otherList[1] : upper);

    // A file that is not loaded leaves the current file in another folder: next starts at the first entry.
    viewer.ShowFile(dir.createFile("skip.png", "x"));
    waitLoaded(viewer);
    EXPECT_EQ(viewer.folder(), dir.path() + "/");
    viewer.nextAction()->trigger();
    waitLoaded(viewer);
    // The current file is not in this folder's list, so next starts at its first entry.
    EXPECT_EQ(viewer.CurrentFileName(), viewer.pictures().first());
}

TEST(PictureViewer, NextStepsOnFromThePictureChosenLastWhileItLoads)
{
    // TIFF files become the current file only once read.
    TestDir dir;
    for (const char* name : { "a.tif", "b.tif", "c.tif" })
        pictureFile(dir, name, 2, 2);
    PictureViewer viewer;
    viewer.ShowFile(dir.filePath("a.tif"));
    waitLoaded(viewer);
    const QStringList list = viewer.pictures();
    ASSERT_EQ(list.size(), 3);
    viewer.ShowFile(list[0]);
    waitLoaded(viewer);
    // TIFF files become current only once read, so b.tif is still loading when next is triggered.
    viewer.ShowFile(list[1]);
    viewer.nextAction()->trigger();
    waitLoaded(viewer);
    // Next counts from list[1], the picture chosen last, so it reaches list[2] and not list[1].
    EXPECT_EQ(viewer.CurrentFileName(), list[2]);
}

TEST(PictureViewer, SlideShowStepsEveryTwoSecondsThenStopsOnceAtTheEnd)
{
    TestDir dir;
    pictureFile(dir, "one.bmp", 2, 2);
    pictureFile(dir, "two.bmp", 2, 2);
    PictureViewer viewer;
    viewer.ShowFile(dir.filePath("one.bmp"));
    waitLoaded(viewer);
    const QStringList list = viewer.pictures();
    viewer.ShowFile(list[0]);
    waitLoaded(viewer);

    viewer.slideShowAction()->trigger();
    // A second trigger stops the show at once, and a stopped show reads index -1.
    viewer.slideShowAction()->trigger();
    EXPECT_FALSE(viewer.slideShowRunning());
    EXPECT_EQ(viewer.slideShowIndex(), -1);

    QString said;
    ModalDriver driver(readOkBox(said), 15000);
    QElapsedTimer started;
    started.start();
    viewer.slideShowAction()->trigger();
    EXPECT_TRUE(viewer.slideShowRunning());
    EXPECT_EQ(viewer.slideShowIndex(), 0);
    EXPECT_TRUE(viewer.slideShowAction()->isChecked());
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer.CurrentFileName() == list[1]; }, 10000));
    // The first step comes after about one period, allowing the timer to fire early.
    EXPECT_GE(started.elapsed(), PictureViewer::kSlideShowPeriodMs * 9 / 10); // a coarse timer may fire 5% early
    // The driver acts only once the end-of-list box opens, about two periods after the start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return driver.acted(); }, 10000));
    EXPECT_GE(started.elapsed(), 2 * PictureViewer::kSlideShowPeriodMs * 9 / 10);
    EXPECT_EQ(said, QStringLiteral("对不起！已经到达文件尾！"));
    // At the end the show stops, unchecks its action and resets its index, leaving the last
    // picture shown.
    EXPECT_FALSE(viewer.slideShowRunning());
    EXPECT_FALSE(viewer.slideShowAction()->isChecked());
    EXPECT_EQ(viewer.slideShowIndex(), -1);
    EXPECT_EQ(viewer.CurrentFileName(), list[1]);
}
