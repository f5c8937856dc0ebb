/*
 * Builds a properties form for one path from a single lstat of it, so a link is described as
 * itself and not as what it leads to. The constructor adds captioned rows through addRow, which
 * keeps each label under its caption and passes the text to setValue. setValue stores the full
 * text for value() and shows each line shortened in the middle. For a folder, the size row starts
 * as a placeholder and a FolderSizeCounter child fills it through showFolderSize. Closing the
 * dialog, finishing it and destroying it all stop the counter.
 */
#include "properties_dialog.h"

#include "file_actions.h"
#include "folder_size_counter.h"
#include "transfer_dialog.h"
#include "ui/banner.h"
#include "util/native_name.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QFontMetrics>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPushButton>
#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

QString shown(const QString& name)
{
    return printableName(displayName(name));
}

QString timeText(const timespec& t)
{
    // Seconds and nanoseconds are joined into milliseconds, dropping anything finer. For example,
    // tv_sec 10 and tv_nsec 2,500,000 give 10002 ms.
    return QDateTime::fromMSecsSinceEpoch(qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000)
        .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString bytesText(qint64 bytes)
{
    // The English locale groups digits with commas, so 2003 becomes "2,003".
    return QLocale(QLocale::English).toString(bytes) + QStringLiteral(" 字节");
}

QString ownerText(uid_t uid)
{
    // getpwuid_r keeps the entry's strings in caller storage. A failed lookup, or a uid with no
    // entry, falls back to the bare number.
    std::vector<char> buffer(16384);
    passwd entry;
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name) + QStringLiteral(" (%1)").arg(uid);
    return QString::number(uid);
}

QString groupText(gid_t gid)
{
    std::vector<char> buffer(16384);
    group entry;
    group* found = nullptr;
    // Same lookup as ownerText, for groups: a name with the number in brackets, otherwise the
    // number alone.
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->gr_name) + QStringLiteral(" (%1)").arg(gid);
    return QString::number(gid);
}

// The type's description: by the entry's kind, and for a file by its name and first bytes.
QString typeText(const QString& path, const struct stat& st)
{
    // Entries that are not regular files are named by their inode MIME type, so no FIFO or device
    // is ever opened. Only the remaining entries reach the open below.
    QMimeDatabase db;
    const char* inode = nullptr;
    if (S_ISDIR(st.st_mode))
        inode = "inode/directory";
    else if (S_ISLNK(st.st_mode))
        inode = "inode/symlink";
    else if (S_ISFIFO(st.st_mode))
        inode = "inode/fifo";
    else if (S_ISSOCK(st.st_mode))
        inode = "inode/socket";
    else if (S_ISCHR(st.st_mode))
        inode = "inode/chardevice";
    else if (S_ISBLK(st.st_mode))
        inode = "inode/blockdevice";
    if (inode)
        return db.mimeTypeForName(QString::fromLatin1(inode)).comment();
    QByteArray head;
    // O_NONBLOCK keeps the open from blocking. A failed open leaves head empty, so the match then
    // rests on the name alone.
    const int fd = ::open(nameToBytes(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        head.resize(4096);
        const ssize_t n = ::read(fd, head.data(), static_cast<size_t>(head.size()));
        // A read error returns -1, which is clamped to an empty head rather than passed to resize.
        head.resize(n > 0 ? n : 0);
        ::close(fd);
    }
    return db.mimeTypeForFileNameAndData(displayName(entryName(path)), head).comment();
}

// "1.96 KB（2,003 字节）"; below 1 KB the bytes alone.
QString sizeWithBytes(qint64 bytes)
{
    // readableSize already spells out the bytes below 1024, so the count in brackets is added only
    // at 1024 and above. For example, 1000 gives "1,000 字节" and 2003 gives "1.96 KB（2,003 字节）".
    if (bytes < 1024)
        return readableSize(bytes);
    return readableSize(bytes) + QStringLiteral("（") + bytesText(bytes) + QStringLiteral("）");
}

} // namespace

QString permissionText(unsigned mode)
{
    // Each of the nine places starts as '-'. The bit 0400 >> i tests owner read at i 0, down to
    // others' execute at i 8.
    QString text(9, QLatin1Char('-'));
    const char letters[] = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i) {
        if (mode & (0400u >> i))
            text[i] = QLatin1Char(letters[i]);
    }
    // A special bit takes over the execute place of its class: lower case when execute is also
    // set, upper case when it is not. For example, 04755 gives "rwsr-xr-x" and 01644 gives
    // "rw-r--r-T".
    auto special = [&](int at, unsigned bit, char withX, char withoutX) {
        if (mode & bit)
            text[at] = QLatin1Char(text[at] == QLatin1Char('x') ? withX : withoutX);
    };
    special(2, S_ISUID, 's', 'S');
    special(5, S_ISGID, 's', 'S');
    special(8, S_ISVTX, 't', 'T');
    return text;
}

PropertiesDialog::PropertiesDialog(const QString& path, QWidget* parent)
    : FramedDialog(parent)
    , m_form(new QWidget(this))
    , m_close(addResultButton(QStringLiteral("关闭"), ModalResult::Ok))
{
    auto* layout = new QFormLayout(m_form);
    layout->setLabelAlignment(Qt::AlignRight);
    layout->setContentsMargins(14, 8, 14, 4);
    layout->setVerticalSpacing(6);

    // When entryName gives nothing, the whole path stands as the name and in the title.
    const QString name = entryName(path).isEmpty() ? path : entryName(path);
    setWindowTitle(shown(name) + QStringLiteral(" 属性"));
    banner()->setMessage(shown(path));
    addRow(QStringLiteral("名称"), shown(name));
    struct stat st;
    // lstat, not stat: a link's own kind, size, times and owner are shown, and its target gets a
    // row of its own.
    if (::lstat(nameToBytes(path).constData(), &st) != 0) {
        addRow(QStringLiteral("错误"), QStringLiteral("无法读取：") + qt_error_string(errno));
    } else {
        addRow(QStringLiteral("类型"), typeText(path, st));
        addRow(QStringLiteral("位置"), shown(parentFolder(path)));
        if (S_ISDIR(st.st_mode)) {
            addRow(QStringLiteral("大小"), QStringLiteral("正在计算…"));
            // The counter is a child of the dialog, so it is deleted after the dialog's destructor
            // has asked it to stop. The counter's own destructor then waits for the counting
            // thread.
            m_counter = new FolderSizeCounter(path, this);
            // counted is emitted on the counting thread, so with the default connection this slot
            // runs queued on the dialog's thread.
            connect(m_counter, &FolderSizeCounter::counted, this, &PropertiesDialog::showFolderSize);
            m_counter->start();
        } else {
            addRow(QStringLiteral("大小"), sizeWithBytes(st.st_size));
        }
        if (S_ISLNK(st.st_mode)) {
            // readlink does not add a terminator, so exactly n bytes are taken with left(n). When
            // it fails, the row shows the errno text instead.
            QByteArray target(PATH_MAX, Qt::Uninitialized);
            const ssize_t n
                = ::readlink(nameToBytes(path).constData(), target.data(), static_cast<size_t>(target.size()));
            addRow(QStringLiteral("链接目标"), n >= 0 ? shown(nameFromBytes(target.left(n))) : qt_error_string(errno));
        }
        addRow(QStringLiteral("修改时间"), timeText(st.st_mtim));
        addRow(QStringLiteral("访问时间"), timeText(st.st_atim));
        addRow(QStringLiteral("状态改变时间"), timeText(st.st_ctim));
        // Only the permission and special bits are kept. The octal is padded to four digits, for
        // example 0755 for rwxr-xr-x and 4755 with setuid added.
        const unsigned mode = st.st_mode & 07777;
        addRow(
            QStringLiteral("权限"), permissionText(mode) + QStringLiteral("（%1）").arg(mode, 4, 8, QLatin1Char('0')));
        addRow(QStringLiteral("所有者"), ownerText(st.st_uid));
        addRow(QStringLiteral("组"), groupText(st.st_gid));
    }
    setClientSize(420, 380);
    layOut();
}

PropertiesDialog::~PropertiesDialog()
{
    stopCounting();
}

void PropertiesDialog::addRow(const QString& caption, const QString& text)
{
    auto* label = new QLabel(m_form);
    label->setTextFormat(Qt::PlainText);
    // This font draws "_" below its descent: room for it under the last line.
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setContentsMargins(0, 0, 0, 3);
    static_cast<QFormLayout*>(m_form->layout())->addRow(caption + QStringLiteral("："), label);
    // Rows are found again by caption; showFolderSize updates the "大小" row this way.
    m_values.insert(caption, label);
    setValue(caption, text);
}

void PropertiesDialog::setValue(const QString& caption, const QString& text)
{
    QLabel* label = m_values.value(caption);
    // A caption that has no row is ignored, so value() keeps returning "" for it.
    if (!label)
        return;
    m_texts.insert(caption, text);
    // A long line is shortened in the middle, and shown whole in the tool tip.
    QStringList lines = text.split(QLatin1Char('\n'));
    const QFontMetrics metrics(label->font());
    for (QString& line : lines)
        line = metrics.elidedText(line, Qt::ElideMiddle, kValueWidth);
    label->setText(lines.join(QLatin1Char('\n')));
    // The tool tip is set only when at least one line was shortened, and it then carries the whole
    // text.
    label->setToolTip(lines.join(QLatin1Char('\n')) == text ? QString() : text);
}

QString PropertiesDialog::value(const QString& caption) const
{
    return m_texts.value(caption);
}

bool PropertiesDialog::isCounting() const
{
    // False once the counter's thread has finished, and also for anything that is not a folder,
    // since no counter exists then.
    return m_counter && m_counter->isRunning();
}

void PropertiesDialog::showFolderSize(qint64 bytes, qint64 files, qint64 folders, bool done)
{
    // For example, 2003 bytes in 5 files and 2 folders, while still running, gives "1.96 KB（2,003
    // 字节）" on one line and "5 个文件，2 个文件夹（正在计算…）" on the next. setValue shortens the two lines
    // separately.
    QString text = sizeWithBytes(bytes) + QStringLiteral("\n")
        + QStringLiteral("%1 个文件，%2 个文件夹").arg(files).arg(folders);
    if (!done)
        text += QStringLiteral("（正在计算…）");
    setValue(QStringLiteral("大小"), text);
}

void PropertiesDialog::stopCounting()
{
    // This only asks the counter to stop. Its thread is waited for in the counter's destructor,
    // not here.
    if (m_counter)
        m_counter->stop();
}

void PropertiesDialog::layOut()
{
    FramedDialog::layOut();
    // m_form may still be null when this runs; then only the base layout is done.
    if (!m_form)
        return;
    // The form fills the space between the banner and a 50-pixel strip at the bottom. The close
    // button sits in that strip, 10 pixels from the right and bottom edges.
    m_form->setGeometry(0, kBannerHeight, width(), height() - kBannerHeight - 50);
    m_close->setGeometry(width() - 85, height() - 35, 75, 25);
}

void PropertiesDialog::closeEvent(QCloseEvent* event)
{
    // Stopping here lets the counting thread end at its next entry without a final report.
    stopCounting();
    FramedDialog::closeEvent(event);
}

void PropertiesDialog::done(int result)
{
    // Same as in closeEvent, for a dialog ended through its result button.
    stopCounting();
    FramedDialog::done(result);
}
