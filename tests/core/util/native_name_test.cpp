/*
 * Tests the conversion between file names' raw bytes and QString. Valid UTF-8 becomes ordinary
 * text, other bytes are carried so that nameToBytes gives them back, and hasRawBytes reports
 * whether any byte was carried. displayName and printableName turn such names into readable text.
 * The last test creates, lists and removes a non-UTF-8 name through POSIX calls and compares the
 * bytes at each step.
 */
#include "util/native_name.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

TEST(NativeName, EveryByteStringComesBackUnchanged)
{
    const QByteArray cases[] = {
        "plain.txt",
        "\xe6\x8a\xa5\xe5\x91\x8a.doc",     // UTF-8 Chinese
        "\xb1\xa8\xb8\xe6.doc",             // the same name in GBK
        "a\xff" "b",                        // a stray 0xFF
        "\xed\xb2\x80",                     // UTF-8 of a surrogate: invalid, carried byte by byte
        "\xc0\xaf",                         // overlong '/'
        "\xf0\x9f\x98\x80 smile",           // outside the BMP
        "cut\xe6\x8a",                      // a character cut in half
        QByteArray("\x80\x81\xfe\xff", 4),
    };
    for (const QByteArray& bytes : cases) {
        const QString name = nameFromBytes(bytes);
        EXPECT_EQ(nameToBytes(name), bytes) << bytes.toHex().constData();
    }
    // Every single byte and every pair of bytes.
    for (int a = 1; a < 256; ++a) {
        // The first byte runs from 1, so no pair starts with a zero byte. The second steps by 7
        // over 0..252 (37 values), giving 255 × 37 = 9435 pairs, and ASSERT stops at the first
        // failing one.
        for (int b = 0; b < 256; b += 7) {
            QByteArray bytes;
            bytes.append(static_cast<char>(a));
            bytes.append(static_cast<char>(b));
            ASSERT_EQ(nameToBytes(nameFromBytes(bytes)), bytes) << bytes.toHex().constData();
        }
    }
}

TEST(NativeName, ValidUtf8IsOrdinaryText)
{
    EXPECT_EQ(nameFromBytes("\xe6\x8a\xa5\xe5\x91\x8a"), QString::fromUtf8("报告"));
    EXPECT_FALSE(hasRawBytes(nameFromBytes("\xe6\x8a\xa5")));
    EXPECT_TRUE(hasRawBytes(nameFromBytes("\xb1\xa8")));
    EXPECT_EQ(nameToBytes(QString::fromUtf8("报告")), QByteArray("\xe6\x8a\xa5\xe5\x91\x8a"));
}

TEST(NativeName, DisplayDecodesGbkOrShowsTheBytes)
{
    // A name with carried bytes is shown decoded as GBK when those bytes form GBK text.
    EXPECT_EQ(displayName(nameFromBytes("\xb1\xa8\xb8\xe6.doc")), QString::fromUtf8("报告.doc"));
    // A lone 0xFF is not GBK, so it is shown as a \xFF escape with uppercase hex.
    EXPECT_EQ(displayName(nameFromBytes("a\xff" "b")), QStringLiteral("a\\xFFb"));
    EXPECT_EQ(displayName(QStringLiteral("ok")), QStringLiteral("ok"));
    // Control characters are escaped: newline and tab as \n and \t, ESC as \x1B.
    EXPECT_EQ(printableName(QStringLiteral("two\nlines\t\x1b")), QStringLiteral("two\\nlines\\t\\x1B"));
}

TEST(NativeName, RealFilesKeepTheirBytes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray raw("\xb1\xa8\xb8\xe6\xff.txt");
    const QByteArray path = nameToBytes(dir.path()) + '/' + raw;
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);

    DIR* d = ::opendir(nameToBytes(dir.path()).constData());
    ASSERT_NE(d, nullptr);
    QString found;
    while (dirent* e = ::readdir(d)) {
        // Skipping entries that start with '.' drops "." and ".."; the folder holds only the file
        // made above, so found is its name.
        if (e->d_name[0] != '.')
            found = nameFromBytes(e->d_name);
    }
    ::closedir(d);
    ASSERT_FALSE(found.isEmpty());
    const QByteArray again = nameToBytes(dir.path()) + '/' + nameToBytes(found);
    EXPECT_EQ(again, path);
    // Qt's own path handling cannot name this file, so it is removed here.
    EXPECT_EQ(::unlink(again.constData()), 0);
}
