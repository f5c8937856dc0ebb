// The desktop helpers: the clipboard file list in our and the file managers' formats, special folders,
// file-type icons, the error box.
#include "support/modal_driver.h"
#include "support/open_recorder.h"
#include "support/test_support.h"

#include "ui/desktop.h"
#include "ui/file_clipboard.h"
#include "ui/file_type_icon.h"
#include "ui/file_urls.h"
#include "ui/translations.h"
#include "util/native_name.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {
// Clipboard flavour read and written for the GNOME file managers; as the tests below show, its
// payload is a first line of "cut" or "copy" followed by one file URL per line.
const QString kGnome = QStringLiteral("x-special/gnome-copied-files");
// Clipboard flavour that marks a cut for KDE: the tests expect it to hold "1" on a cut and to be
// absent on a copy, next to a plain URL list.
const QString kKdeCut = QStringLiteral("application/x-kde-cutselection");

// QClipboard::setMimeData takes ownership of the object, so each caller hands over a freshly
// allocated QMimeData and never deletes it.
void putOnClipboard(QMimeData* data)
{
    QGuiApplication::clipboard()->setMimeData(data);
}

} // namespace

// Checks that our own cut and copy survive a write and a read, and that the first read empties the
// clipboard's file list.
TEST(Clipboard, OurCutAndCopyRoundTripAndAPasteConsumesThem)
{
    TestDir dir;
    // The names mix spaces, non-ASCII text and the URL-special characters %, # and ?, so any
    // unescaped or double-escaped step in the round trip changes a path.
    const QStringList paths { dir.createFile("报告 2024.txt", "x"), dir.createDir("sub folder"),
        dir.createFile("100%#?.dat", "y") };
    for (bool cut : { true, false }) {
        SCOPED_TRACE(cut);
        ASSERT_TRUE(PutFilesOnClipboard(nullptr, paths, cut));

        // The list starts non-empty to prove that a read appends to what the caller already holds
        // instead of replacing it.
        QStringList read { "earlier" };
        // The flag starts as the opposite of the expected value, so the check proves the read
        // wrote it rather than leaving it alone.
        bool readCut = !cut;
        ASSERT_TRUE(GetFilesFromClipboard(nullptr, read, readCut));
        EXPECT_EQ(read, QStringList { "earlier" } + paths) << "paths are appended";
        EXPECT_EQ(readCut, cut);

        // A second read still reports success but yields nothing, for both cut and copy.
        QStringList again;
        EXPECT_TRUE(GetFilesFromClipboard(nullptr, again, readCut));
        EXPECT_TRUE(again.isEmpty()) << "the paste took the list off the clipboard";
    }
}

// A name that is not valid UTF-8 must travel through the clipboard with its exact bytes, not as
// replacement characters.
TEST(Clipboard, ANameThatIsNotUtf8KeepsItsBytes)
{
    // nameFromBytes carries the raw bytes inside a QString; the same helper turns them back for
    // the comparisons below.
    const QString path = QStringLiteral("/tmp/") + nameFromBytes("\xb2\xe2\xca\xd4.txt");
    ASSERT_TRUE(PutFilesOnClipboard(nullptr, { path }, true));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    // Each raw byte is percent-encoded on its own in the GNOME list, instead of being converted to
    // UTF-8 first.
    EXPECT_EQ(data->data(kGnome), QByteArray("cut\nfile:///tmp/%B2%E2%CA%D4.txt"));
    // The plain-text flavour holds a readable form of the name, while the URL flavours keep the
    // bytes.
    EXPECT_EQ(data->text(), "/tmp/测试.txt") << "shown readably as text";
    QStringList read;
    bool cut = false;
    ASSERT_TRUE(GetFilesFromClipboard(nullptr, read, cut));
    EXPECT_EQ(read, QStringList { path });
    // The same from the plain uri-list that a drop or another program gives.
    auto* other = new QMimeData;
    // Only a uri-list is offered here, with the CRLF line end that format uses, and no GNOME or
    // KDE flavour.
    other->setData("text/uri-list", "file:///tmp/%B2%E2%CA%D4.txt\r\n");
    putOnClipboard(other);
    read.clear();
    ASSERT_TRUE(GetFilesFromClipboard(nullptr, read, cut));
    EXPECT_EQ(read, QStringList { path });
}

// Pins down the exact bytes of each flavour written, since the file managers parse them as they
// are.
TEST(Clipboard, WritesWhatTheDesktopFileManagersRead)
{
    const QStringList paths { QStringLiteral("/home/u/中文 名.txt"), QStringLiteral("/tmp/a") };
    ASSERT_TRUE(PutFilesOnClipboard(nullptr, paths, true));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    // The GNOME payload separates lines with LF and has no trailing newline; each non-ASCII
    // character goes in as its UTF-8 bytes, and a space becomes %20.
    EXPECT_EQ(data->data(kGnome), QByteArray("cut\nfile:///home/u/%E4%B8%AD%E6%96%87%20%E5%90%8D.txt\nfile:///tmp/a"));
    EXPECT_EQ(data->data(kKdeCut), QByteArray("1"));
    // The uri-list ends every entry, the last one included, with CRLF.
    EXPECT_EQ(data->data("text/uri-list"),
        QByteArray("file:///home/u/%E4%B8%AD%E6%96%87%20%E5%90%8D.txt\r\nfile:///tmp/a\r\n"));
    // The text flavour is the plain paths joined by newlines, without any URL encoding.
    EXPECT_EQ(data->text(), paths.join('\n'));

    ASSERT_TRUE(PutFilesOnClipboard(nullptr, paths, false));
    data = QGuiApplication::clipboard()->mimeData();
    // Only the mode word changes for a copy; the URL lines stay the same.
    EXPECT_TRUE(data->data(kGnome).startsWith("copy\nfile:///home/u/"));
    EXPECT_FALSE(data->hasFormat(kKdeCut)) << "a copy carries no cut marker";
}

// Each case builds the clipboard the way another program would, then checks the paths read and the
// cut flag.
TEST(Clipboard, ReadsWhatTheDesktopFileManagersWrite)
{
    struct Case {
        const char* name;
        // A factory rather than a ready object, because the clipboard takes ownership of the data
        // and frees the previous content when it is replaced.
        std::function<QMimeData*()> make;
        QStringList paths;
        bool cut;
    };
    const std::vector<Case> cases {
        { "GNOME cut",
            [] {
                auto* data = new QMimeData;
                // A trailing newline after the last URL yields no empty path.
                data->setData(kGnome, "cut\nfile:///home/u/%E6%96%87%E4%BB%B6.txt\nfile:///home/u/b%20c\n");
                return data;
            },
            { "/home/u/文件.txt", "/home/u/b c" }, true },
        { "GNOME copy with a remote location",
            [] {
                auto* data = new QMimeData;
                // CRLF separators are accepted, and the non-file URL is dropped. The expected list
                // holds /srv/y once, so the GNOME list and the URL list are not added together.
                data->setData(kGnome, "copy\r\nsftp://server/x\r\nfile:///srv/y\r\n");
                data->setUrls({ QUrl("file:///srv/y") });
                return data;
            },
            { "/srv/y" }, false },
        { "KDE cut",
            [] {
                auto* data = new QMimeData;
                data->setUrls({ QUrl::fromLocalFile("/home/u/图片"), QUrl::fromLocalFile("/home/u/x.png") });
                data->setData(kKdeCut, "1");
                return data;
            },
            { "/home/u/图片", "/home/u/x.png" }, true },
        { "KDE copy",
            [] {
                auto* data = new QMimeData;
                // Without the KDE marker a plain URL list is read as a copy.
                data->setUrls({ QUrl::fromLocalFile("/home/u/x.png") });
                return data;
            },
            { "/home/u/x.png" }, false },
        { "older Nautilus text",
            [] {
                auto* data = new QMimeData;
                // This form is carried entirely in text/plain, headed by its own marker line, with
                // the mode on the second line.
                data->setText("x-special/nautilus-clipboard\ncut\nfile:///home/u/old.txt\n");
                return data;
            },
            { "/home/u/old.txt" }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        putOnClipboard(c.make());
        QStringList paths;
        // The expected flag is flipped beforehand so that each case proves the read set it.
        bool cut = !c.cut;
        ASSERT_TRUE(GetFilesFromClipboard(nullptr, paths, cut));
        EXPECT_EQ(paths, c.paths);
        EXPECT_EQ(cut, c.cut);
    }
}

// Covers a clipboard holding no file list, and writes refused for bad paths.
TEST(Clipboard, OtherContentsAndBadPathsLeaveTheClipboardAlone)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("一段文字"));
    QStringList paths;
    bool cut = true;
    // With plain text only, the read still succeeds but adds no path.
    EXPECT_TRUE(GetFilesFromClipboard(nullptr, paths, cut));
    EXPECT_TRUE(paths.isEmpty());
    EXPECT_TRUE(cut) << "no file list: the marker is not touched";
    // Reading did not clear or replace the unrelated text.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "一段文字");

    EXPECT_FALSE(PutFilesOnClipboard(nullptr, { "/tmp/a", "relative/b" }, false));
    // An empty path is refused in the same way.
    EXPECT_FALSE(PutFilesOnClipboard(nullptr, { QString() }, false));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "一段文字");
}

TEST(SpecialFolders, MapToTheFreedesktopFolders)
{
    TestDir home;
    // The folder names are given relative to $HOME, so the lookup must expand the variable against
    // the HOME set below.
    home.createFile(".config/user-dirs.dirs",
        "XDG_DESKTOP_DIR=\"$HOME/桌面\"\nXDG_DOCUMENTS_DIR=\"$HOME/文档\"\nXDG_TEMPLATES_DIR=\"$HOME/模板\"\n");
    // HOME and the XDG variables point at the temporary folder, so the results depend only on this
    // test's files.
    ScopedEnv homeEnv("HOME", home.path().toLocal8Bit());
    ScopedEnv configEnv("XDG_CONFIG_HOME", home.filePath(".config").toLocal8Bit());
    ScopedEnv dataEnv("XDG_DATA_HOME", home.filePath("data").toLocal8Bit());

    EXPECT_EQ(SpecialFolderPath(nullptr, SpecialFolder::Desktop), home.filePath("桌面"));
    EXPECT_EQ(SpecialFolderPath(nullptr, SpecialFolder::Documents), home.filePath("文档"));
    EXPECT_EQ(SpecialFolderPath(nullptr, SpecialFolder::Templates), home.filePath("模板"));
    // Profile is HOME itself and AppData is XDG_DATA_HOME; neither comes from user-dirs.dirs.
    EXPECT_EQ(SpecialFolderPath(nullptr, SpecialFolder::Profile), home.path());
    EXPECT_EQ(SpecialFolderPath(nullptr, SpecialFolder::AppData), home.filePath("data"));
    // Folders with no freedesktop counterpart yield an empty string rather than some fallback
    // path.
    for (SpecialFolder none : { SpecialFolder::Favorites, SpecialFolder::Recent, SpecialFolder::SendTo,
             SpecialFolder::StartMenu, SpecialFolder::Programs, SpecialFolder::Startup })
        EXPECT_EQ(SpecialFolderPath(nullptr, none), QString());
}

TEST(FileTypeIcons, KnownTypesHaveTheirIconAndOthersTheDefault)
{
    // Covers an upper-case extension and a full path, which must be looked up by extension just
    // like a bare name.
    for (const char* name : { "notes.txt", "Photo.JPEG", "archive.zip", "/srv/ftp/page.html" }) {
        SCOPED_TRACE(name);
        const std::optional<QIcon> icon = FileTypeIcon(QString::fromUtf8(name));
        ASSERT_TRUE(icon.has_value());
        EXPECT_FALSE(icon->pixmap(16, 16).isNull());
    }
    // An unknown extension, an empty name and a name without an extension each yield no icon.
    for (const char* name : { "data.zzqqxx", "", "noextension_zzqq" }) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(FileTypeIcon(QString::fromUtf8(name)).has_value());
        const QIcon fallback = fileTypeIconOrDefault(QString::fromUtf8(name));
        // QIcon has no content equality, so the rendered images are compared instead.
        EXPECT_EQ(fallback.pixmap(32, 32).toImage(), defaultFileIcon().pixmap(32, 32).toImage());
        EXPECT_FALSE(fallback.pixmap(16, 16).isNull());
    }
}

TEST(ErrorBox, ShowsTheTextUnderTheErrorCaption)
{
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    // The driver runs this lambda from inside the modal loop of ShowErrorBox. The values are
    // copied out because the box no longer exists once the call returns.
    ModalDriver driver([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = int(box->buttons().size());
        // Clicking OK ends the modal loop; if it were left open, the watchdog would close it and
        // timedOut would report it.
        box->button(QMessageBox::Ok)->click();
    });
    ShowErrorBox(QStringLiteral("无法打开文件。"));
    EXPECT_FALSE(driver.timedOut());
    EXPECT_EQ(title, "错误");
    EXPECT_EQ(text, "无法打开文件。");
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(buttons, 1);
}

TEST(DefaultVerb, AMissingFileOpensNothing)
{
    TestDir dir;
    // A missing file is refused before anything is handed to the desktop, and so is an empty path.
    EXPECT_FALSE(OpenWithDefaultVerb(dir.filePath("missing.txt")));
    EXPECT_FALSE(OpenWithDefaultVerb(QString()));
}

TEST(DefaultVerb, TheDesktopGetsTheNamesOwnBytes)
{
    TestDir dir;
    struct Case {
        QByteArray name;
        QByteArray encodedEnd;
    };
    // Each case pairs a name's raw bytes with the URL tail expected: non-UTF-8 bytes and UTF-8
    // bytes are percent-encoded one by one, and %, # and ? become %25, %23 and %3F.
    const std::vector<Case> cases {
        { "\xb2\xe2\xca\xd4.txt", "/%B2%E2%CA%D4.txt" },
        { "100%#?.dat", "/100%25%23%3F.dat" },
        { "报告 2024.txt", "/%E6%8A%A5%E5%91%8A%202024.txt" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString path = dir.path() + u'/' + nameFromBytes(c.name);
        // The file is created with POSIX open on the exact bytes, because a name that is not UTF-8
        // cannot be given to Qt's file classes as it is.
        const int fd = ::open(nameToBytes(path).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
        // The recorder collects the URLs handed to the desktop, so the test can inspect them
        // without launching anything.
        OpenRecorder recorder;
        EXPECT_TRUE(OpenWithDefaultVerb(path));
        ASSERT_EQ(recorder.opened.size(), 1);
        const QUrl url = recorder.opened.first();
        EXPECT_TRUE(url.toEncoded().startsWith("file:///")) << url.toEncoded().toStdString();
        EXPECT_TRUE(url.toEncoded().endsWith(c.encodedEnd)) << url.toEncoded().toStdString();
        // Compared as bytes: turning the URL back into a local path must give the name's exact
        // bytes.
        EXPECT_EQ(nameToBytes(localPathOfUrl(url)), nameToBytes(path));
        ::unlink(nameToBytes(path).constData()); // QTemporaryDir cannot remove a name that is not UTF-8
    }
}

// Once Qt's own translations are loaded, texts such as the standard button captions in the
// QPlatformTheme context come out in Chinese.
TEST(Translations, QtsOwnTextsBecomeChinese)
{
    ASSERT_TRUE(installQtChineseTranslations());
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
}
