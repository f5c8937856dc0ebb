#include "text_viewer.h"

#include "rtf_reader.h"
#include "util/regular_file.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QThread>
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

TextViewer::~TextViewer() = default;

void TextViewer::showFile(const QString& path)
{
    m_path = path;
    m_error.clear();
    m_cut = false;
    m_partShown = false;
    setNotice({});
    // The previous file goes at once: nothing of it may stay on show while this one loads.
    setDocument(newDocument());
    const QFont font = m_text->document()->defaultFont();
    m_loads.start([path, font, this](const std::shared_ptr<LoadTicket>& ticket) { load(ticket, path, font, this); });
}

namespace {

// Deletes a document on the thread it belongs to: one already handed to the window thread is deleted there.
struct DeleteOnItsThread {
    void operator()(QTextDocument* document) const
    {
        if (document->thread() == QThread::currentThread())
            delete document;
        else
            document->deleteLater();
    }
};

// A document made on a pool thread, on its way to the window thread. Deleted wherever the hand-over is
// dropped (a stale load), taken by the viewer otherwise.
using DocumentHandOver = std::shared_ptr<std::unique_ptr<QTextDocument, DeleteOnItsThread>>;

DocumentHandOver newHandOver(const QFont& font)
{
    std::unique_ptr<QTextDocument, DeleteOnItsThread> document(new QTextDocument);
    document->setUndoRedoEnabled(false);
    document->setDefaultFont(font);
    return std::make_shared<std::unique_ptr<QTextDocument, DeleteOnItsThread>>(std::move(document));
}

// Fills the document with text in slices, so a stale load stops within one slice. False when it stopped.
bool fillPlain(QTextDocument* document, const QString& text, const LoadTicket& ticket)
{
    constexpr qsizetype kSlice = 256 * 1024;
    QTextCursor cursor(document);
    for (qsizetype at = 0; at < text.size();) {
        if (ticket.cancelled())
            return false;
        qsizetype end = std::min(text.size(), at + kSlice);
        // A slice ends after a line break, so "\r\n" is never split into two breaks. Lines are at most
        // kMaxLineChars long, so one is always near.
        if (end < text.size()) {
            const qsizetype lineEnd = text.indexOf(u'\n', end);
            end = lineEnd < 0 ? text.size() : lineEnd + 1;
        }
        cursor.insertText(QStringView(text).sliced(at, end - at).toString());
        at = end;
    }
    return !ticket.cancelled();
}

} // namespace

void TextViewer::load(
    const std::shared_ptr<LoadTicket>& ticket, const QString& path, const QFont& font, TextViewer* viewer)
{
    // Pool thread: viewer is only handed on to the steps posted back, which run on the window thread and
    // only while this load is current. The documents are filled here, while no layout watches them, and
    // handed over whole: filling a document the text box shows lays out every new block at once, many
    // times slower.
    QByteArray bytes;
    QString reason;
    bool cut = false;
    if (!readRegularFile(path, kMaxBytes, &bytes, &cut, &reason)) {
        LoadTicket::post(ticket, [viewer, reason] { viewer->fail(reason); });
        return;
    }
    QThread* windowThread = QCoreApplication::instance()->thread();
    if (RtfReader::isRtf(bytes)) {
        const RtfDocument rtf = RtfReader::read(bytes);
        bytes = {};
        const DocumentHandOver document = newHandOver(font);
        if (ticket->cancelled() || !RtfReader::fill(rtf, document->get(), [&] { return ticket->cancelled(); }))
            return;
        (*document)->moveToThread(windowThread);
        LoadTicket::post(ticket, [viewer, document, cut] { viewer->showDocument(document->release(), cut, true); });
        return;
    }
    // The first part is decoded and shown alone while the rest is decoded and filled in.
    if (bytes.size() > kFirstPartBytes) {
        QString first
            = withLongLinesBroken(decodeTextFile(QByteArrayView(bytes).first(kFirstPartBytes), true), kMaxLineChars);
        // Up to its last line break only: a character or line the cut split is shown whole later.
        first.truncate(first.lastIndexOf(u'\n') + 1);
        const DocumentHandOver part = newHandOver(font);
        if (!fillPlain(part->get(), first, *ticket))
            return;
        (*part)->moveToThread(windowThread);
        LoadTicket::post(ticket, [viewer, part, cut] { viewer->showDocument(part->release(), cut, false); });
    }
    const QString text = withLongLinesBroken(decodeTextFile(bytes, cut), kMaxLineChars);
    bytes = {};
    const DocumentHandOver whole = newHandOver(font);
    if (!fillPlain(whole->get(), text, *ticket))
        return;
    (*whole)->moveToThread(windowThread);
    LoadTicket::post(ticket, [viewer, whole, cut] { viewer->showDocument(whole->release(), cut, true); });
}

QTextDocument* TextViewer::newDocument()
{
    auto* document = new QTextDocument(this);
    document->setUndoRedoEnabled(false);
    document->setDefaultFont(m_text->document()->defaultFont());
    return document;
}

void TextViewer::setDocument(QTextDocument* document)
{
    // The text box deletes its first document itself; the ones made here are ours to delete.
    const QPointer<QTextDocument> previous = m_text->document();
    document->setParent(this);
    m_text->setDocument(document);
    if (previous && previous != document && previous->parent() == this)
        delete previous;
}

void TextViewer::showDocument(QTextDocument* document, bool cut, bool whole)
{
    // The whole file replaces its first part where the reader is: the part's lines lie the same in both.
    // Where the whole decodes otherwise (the rest is not UTF-8, say), the lines differ and so may the place.
    const int anchor = m_text->textCursor().anchor();
    const int position = m_text->textCursor().position();
    const int vertical = m_text->verticalScrollBar()->value();
    const int horizontal = m_text->horizontalScrollBar()->value();
    const bool keepPlace = m_partShown;
    setDocument(document);
    if (keepPlace) {
        QTextCursor cursor(document);
        cursor.setPosition(std::min(anchor, document->characterCount() - 1));
        cursor.setPosition(std::min(position, document->characterCount() - 1), QTextCursor::KeepAnchor);
        m_text->setTextCursor(cursor);
        m_text->verticalScrollBar()->setValue(vertical);
        m_text->horizontalScrollBar()->setValue(horizontal);
    } else {
        m_text->moveCursor(QTextCursor::Start);
    }
    m_partShown = !whole;
    if (!whole)
        return;
    m_cut = cut;
    setNotice(cut ? QStringLiteral("文件大于 8 MB，只显示了前 8 MB。") : QString());
    m_loads.finish();
    emit loaded(m_path, true);
}

void TextViewer::fail(const QString& reason)
{
    m_error = reason;
    setNotice(QStringLiteral("无法读取文件：") + reason);
    m_loads.finish();
    emit loaded(m_path, false);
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
