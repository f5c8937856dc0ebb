#pragma once
// The text viewer window ("文本浏览"): one read-only text box showing a file as plain text (UTF-8, or GBK
// when the bytes are not UTF-8) or, for a rich-text file, formatted. It is one of the preview dock's
// viewers (id 2): closing it floats and hides it and says so; minimising it asks to be docked again.
#include <QByteArrayView>
#include <QString>
#include <QWidget>

class QLabel;
struct RtfDocument;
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

    explicit TextViewer(QWidget* parent = nullptr);

    // Remembers the path and shows the file. False with *error when it cannot be read: the view is then
    // empty and the notice above it says why. Only regular files are read (see util/regular_file.h).
    bool showFile(const QString& path, QString* error = nullptr);
    QString path() const { return m_path; }
    QTextEdit* textBox() const { return m_text; }
    // The file was longer than kMaxBytes and is shown cut.
    bool isCut() const { return m_cut; }
    // The line above the text: why a file is not shown, or that it is shown cut; hidden when neither.
    QLabel* notice() const { return m_notice; }

signals:
    // The window was closed; it is floating at (10,10)-(400,300) and hidden now.
    void closed(int viewerId);
    // The user minimised the window: it stays as it is and asks to be docked instead.
    void redockRequested(int viewerId);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showRtf(const RtfDocument& rtf);
    void setNotice(const QString& text);

    QLabel* m_notice;
    QTextEdit* m_text;
    QString m_path;
    bool m_cut = false;
};
