#include "text_viewer.h"

#include "rtf_reader.h"
#include "util/native_name.h"

#include <QCloseEvent>
#include <QStringDecoder>
#include <QTextCharFormat>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Reads at most maxBytes of the file; *cut tells whether more was there.
bool readStart(const QString& path, qint64 maxBytes, QByteArray* data, bool* cut, QString* error)
{
    const int fd = ::open(nameToBytes(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    data->clear();
    char buffer[65536];
    *cut = false;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        const qint64 room = maxBytes - data->size();
        data->append(buffer, static_cast<qsizetype>(std::min<qint64>(n, room)));
        if (n > room) {
            *cut = true;
            break;
        }
    }
    ::close(fd);
    return true;
}

bool isValidUtf8(QByteArrayView data)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(data); // decoding is lazy: it happens here
    return !decoder.hasError();
}

} // namespace

QString decodeTextFile(QByteArrayView data, bool cutShort)
{
    if (data.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(data.sliced(3));
    if (data.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringConverter::Utf16LE).decode(data.sliced(2));
    if (data.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringConverter::Utf16BE).decode(data.sliced(2));
    // A file cut short may end inside a character: up to three bytes of it are left out.
    for (qsizetype drop = 0; drop <= (cutShort ? std::min<qsizetype>(3, data.size()) : 0); ++drop) {
        if (isValidUtf8(data.first(data.size() - drop)))
            return QString::fromUtf8(data.first(data.size() - drop));
    }
    return QStringDecoder("GB18030").decode(data);
}

TextViewer::TextViewer(QWidget* parent)
    : QWidget(parent)
    , m_text(new QTextEdit(this))
{
    setWindowTitle(QStringLiteral("文本浏览"));
    resize(544, 375);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_text);
    m_text->setReadOnly(true);
    m_text->setAcceptRichText(false);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QFont font(QStringLiteral("宋体"));
    font.setFamilies({ QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC"),
        QStringLiteral("AR PL UMing CN"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Zen Hei") });
    font.setPixelSize(13);
    m_text->setFont(font);
    m_text->document()->setDefaultFont(font);
}

bool TextViewer::showFile(const QString& path, QString* error)
{
    m_path = path;
    QByteArray bytes;
    QString reason;
    m_cut = false;
    if (!readStart(path, kMaxBytes, &bytes, &m_cut, &reason)) {
        m_text->clear();
        if (error)
            *error = reason;
        return false;
    }
    // The text box inserts plain text in the format its cursor was last in, which after a rich-text file is
    // that file's first characters (a bold, large title): every file starts from the plain format.
    m_text->clear();
    m_text->setCurrentCharFormat(QTextCharFormat());
    if (RtfReader::isRtf(bytes))
        RtfReader::fill(RtfReader::read(bytes), m_text->document());
    else
        m_text->setPlainText(decodeTextFile(bytes, m_cut));
    m_text->moveCursor(QTextCursor::Start);
    return true;
}

void TextViewer::closeEvent(QCloseEvent* event)
{
    event->accept();
    setGeometry(10, 10, 390, 290);
    emit closed(kViewerId);
}

void TextViewer::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)) {
        // Minimising is taken back: the window goes back into the dock instead.
        setWindowState(windowState() & ~Qt::WindowMinimized);
        emit redockRequested(kViewerId);
    }
}
