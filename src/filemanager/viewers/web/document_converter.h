#pragma once
// Turns office documents (.doc, .xls, .ppt, .pps) into PDF files with the office suite's converter, run
// in the background as "soffice --headless --convert-to pdf". Results are kept in a cache folder, named by
// the source's path, size and modification time, so a file is converted once and again only after it
// changed. The converter gets a private profile folder, so it never meets an office program the user has
// open, and a copy of the source under a plain name, so the source's name (any bytes, a leading "-") never
// reaches its command line. The converter runs in a process group of its own under a memory limit, with
// macros off; when it is given up or the converter object goes, the whole group ends with it.
#include <QObject>
#include <QString>

#include <sys/types.h>

class QProcess;
class QTemporaryDir;
class QTimer;

class DocumentConverter : public QObject {
    Q_OBJECT
public:
    // How long one conversion may take before it is given up.
    static constexpr int kDefaultTimeoutMs = 180000;

    explicit DocumentConverter(QObject* parent = nullptr);
    ~DocumentConverter() override;

    // True for the kinds the converter takes (by the name's extension, in any case).
    static bool converts(const QString& path);
    // The converter program on PATH; empty when it is not installed.
    static QString officeProgram();
    // The folder of converted files inside the data folder.
    static QString cacheFolder();
    // The cached PDF of path as it is now: in a folder named from its path, size and modification time,
    // under the document's own name (made readable). Empty when the file cannot be read.
    static QString cachedPdfPath(const QString& path);

    // The converter program: the one set, else soffice on PATH as it is now (empty when missing).
    QString program() const;
    void setProgram(const QString& program) { m_program = program; }
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

    // Starts converting path. A PDF already in the cache is reported at once (converted, before this
    // returns). While another conversion runs, this one waits for it; a later request replaces a waiting one.
    void convert(const QString& path);
    bool isBusy() const;
    // The process group of the conversion running now (its launcher's id); 0 when none runs.
    pid_t processGroup() const { return m_group; }

signals:
    void converted(const QString& path, const QString& pdfPath);
    void failed(const QString& path, const QString& reason);

private:
    void start(const QString& path);
    void finish(int exitCode, bool crashed);
    void giveUp();
    void fail(const QString& reason);
    void next();

    QString m_program;
    int m_timeoutMs = kDefaultTimeoutMs;
    QProcess* m_process = nullptr;
    QTimer* m_timer;
    QTemporaryDir* m_work = nullptr;
    QString m_current; // the source being converted
    QString m_target; // its cache file
    QString m_waiting; // the next source to convert
    bool m_timedOut = false;
    pid_t m_group = 0;
};
