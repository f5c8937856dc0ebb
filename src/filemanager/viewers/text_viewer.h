#pragma once
// The text viewer window ("文本浏览"): one read-only text box showing a file as plain text (UTF-8, or GBK
// when the bytes are not UTF-8) or, for a rich-text file, formatted. It is one of the preview dock's
// viewers (id 2): closing it floats and hides it and says so; minimising it asks to be docked again.
// Files are read and decoded on the thread pool; the window thread only takes the decoded pieces.
#include "background_load.h"

#include <QByteArrayView>
#include <QFont>
#include <QString>
#include <QWidget>

class QLabel;
class QTextDocument;
class QTextEdit;

// Decodes the bytes of a text file: a UTF-8 or UTF-16 byte-order mark decides; otherwise UTF-8 when the
// bytes are valid UTF-8, else GB18030. cutShort says the bytes are the start of a longer file, so a
// character cut at the end does not count against UTF-8.
QString decodeTextFile(QByteArrayView data, bool cutShort = false);

class TextViewer : public QWidget {
    Q_OBJECT
public:
    static constexpr int kViewerId = 2;
    // Files are read up to this many bytes; the rest is not shown.
    static constexpr qint64 kMaxBytes = 8 * 1024 * 1024;
    // Lines longer than this are shown in pieces of this many characters: the text layout takes far more
    // than linear time on one long line, and a file of one 2 MB line would freeze the window.
    static constexpr qsizetype kMaxLineChars = 4096;

    // The first part of a plain file, shown as soon as it is decoded.
    static constexpr qsizetype kFirstPartBytes = 64 * 1024;

    explicit TextViewer(QWidget* parent = nullptr);
    ~TextViewer() override;

    // Remembers the path, empties the view and starts loading the file in the background: a plain file
    // shows its first part as soon as that is decoded, then the whole in its place; a rich-text file shows
    // when it is parsed. A file chosen before and still loading stops and never shows. When the
    // file cannot be read the view stays empty and the notice above it says why. Only regular files are
    // read (see util/regular_file.h). loaded() tells when either is done.
    void showFile(const QString& path);
    QString path() const { return m_path; }
    // A file is being read, decoded or appended.
    bool isLoading() const { return m_loads.active(); }
    // Why the last file could not be read; empty when it could (or is still loading).
    QString error() const { return m_error; }
    QTextEdit* textBox() const { return m_text; }
    // The file was longer than kMaxBytes and is shown cut.
    bool isCut() const { return m_cut; }
    // The line above the text: why a file is not shown, or that it is shown cut; hidden when neither.
    QLabel* notice() const { return m_notice; }

signals:
    // The file of showFile is shown whole (ok), or could not be read (error() says why).
    void loaded(const QString& path, bool ok);
    // The window was closed; it is floating at (10,10)-(400,300) and hidden now.
    void closed(int viewerId);
    // The user minimised the window: it stays as it is and asks to be docked instead.
    void redockRequested(int viewerId);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Runs on a pool thread: reads and decodes path and posts the pieces back.
    static void load(
        const std::shared_ptr<LoadTicket>& ticket, const QString& path, const QFont& font, TextViewer* viewer);

    QTextDocument* newDocument();
    void setDocument(QTextDocument* document);
    // Takes a document made on the pool: the first part of a file, or the whole of it.
    void showDocument(QTextDocument* document, bool cut, bool whole);
    void fail(const QString& reason);
    void setNotice(const QString& text);

    QLabel* m_notice;
    QTextEdit* m_text;
    QString m_path;
    QString m_error;
    bool m_cut = false;
    // The first part of the file loading is on show, not yet the whole.
    bool m_partShown = false;
    BackgroundLoads m_loads;
};
