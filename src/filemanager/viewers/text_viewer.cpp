#include "text_viewer.h"

#include "rtf_reader.h"
#include "util/regular_file.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QStringDecoder>
#include <QTextCharFormat>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

bool isValidUtf8(QByteArrayView data)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(data); // decoding is lazy: it happens here
    return !decoder.hasError();
}

// The text with every line longer than maxChars broken into pieces of maxChars, for display only.
QString withLongLinesBroken(const QString& text, qsizetype maxChars)
{
    QString shown;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool end = i == text.size();
        if (!end && text[i] != u'\n' && i - lineStart < maxChars)
            continue;
        if (shown.isEmpty() && end && lineStart == 0)
            return text; // no line was too long: nothing to copy
        if (shown.isEmpty())
            shown.reserve(text.size() + text.size() / maxChars + 1);
        shown += QStringView(text).sliced(lineStart, i - lineStart);
        if (end)
            break;
        shown += u'\n';
        lineStart = text[i] == u'\n' ? i + 1 : i;
    }
    return shown;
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
    , m_notice(new QLabel(this))
    , m_text(new QTextEdit(this))
{
    setWindowTitle(QStringLiteral("文本浏览"));
    resize(544, 375);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_notice);
    layout->addWidget(m_text);
    m_notice->setContentsMargins(4, 2, 4, 2);
    m_notice->setWordWrap(true);
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->hide();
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
    m_text->clear();
    if (!readRegularFile(path, kMaxBytes, &bytes, &m_cut, &reason)) {
        setNotice(QStringLiteral("无法读取文件：") + reason);
        if (error)
            *error = reason;
        return false;
    }
    setNotice(m_cut ? QStringLiteral("文件大于 8 MB，只显示了前 8 MB。") : QString());
    // The text box inserts plain text in the format its cursor was last in, which after a rich-text file is
    // that file's first characters (a bold, large title): every file starts from the plain format.
    m_text->setCurrentCharFormat(QTextCharFormat());
    if (RtfReader::isRtf(bytes))
        showRtf(RtfReader::read(bytes));
    else
        m_text->setPlainText(withLongLinesBroken(decodeTextFile(bytes, m_cut), kMaxLineChars));
    m_text->moveCursor(QTextCursor::Start);
    return true;
}

void TextViewer::showRtf(const RtfDocument& rtf)
{
    // Filled while no layout watches it and then handed over whole: the text box lays a new document out
    // as the view needs it, whereas an edit of its own document lays out every block at once, which takes
    // minutes for a file of many short paragraphs.
    auto* document = new QTextDocument(this);
    document->setDefaultFont(m_text->document()->defaultFont());
    RtfReader::fill(rtf, document);
    // The text box deletes its first document itself; the ones made here are ours to delete.
    const QPointer<QTextDocument> previous = m_text->document();
    m_text->setDocument(document);
    if (previous && previous->parent() == this)
        delete previous;
}

void TextViewer::setNotice(const QString& text)
{
    m_notice->setText(text);
    m_notice->setVisible(!text.isEmpty());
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
