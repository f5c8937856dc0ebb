#pragma once
// The five directional commands between the two local panes: plain copy to the right or left, auto update
// of one pane's folder from the other's selection, and the two-way auto update. An update asks for the
// compare criteria (unless a default is stored), lets the engine build the plan on a worker, shows it for
// confirmation (unless turned off) and runs it on a worker with a progress dialog. What failed is shown
// at the end, each item with its reason.
#include "copy_run.h"
#include "copy_settings.h"

#include <QObject>
#include <QString>
#include <QStringList>

class QWidget;

enum class PaneSide { Left, Right };

// What the commands need of the main window.
class CopyCommandHost {
public:
    virtual ~CopyCommandHost() = default;
    // The folder a pane shows.
    virtual QString paneFolder(PaneSide side) const = 0;
    // Full paths of the pane's selected items, in list order.
    virtual QStringList selectedPaths(PaneSide side) const = 0;
    // The right pane shows its FTP tab; the copy and update commands then become FTP transfers (two-way:
    // a message).
    virtual bool rightShowsFtp() const { return false; }
    // The transfer that stands in for a copy (update: an auto update) from one side while the FTP tab shows.
    virtual void ftpTransfer(PaneSide from, bool update)
    {
        Q_UNUSED(from);
        Q_UNUSED(update);
    }
    // Lets go of a file the preview holds open, so that it can be copied.
    virtual void releasePreviewedFile() { }
    // Records a use of the folder in the folder history.
    virtual void recordFolderUse(const QString& folder) { Q_UNUSED(folder); }
    virtual void rereadPane(PaneSide side) = 0;
    // The window the dialogs belong to.
    virtual QWidget* dialogParent() const = 0;
};

class CopyCommands : public QObject {
    Q_OBJECT
public:
    // settingsPath: the options file the three copy settings are read from and written to.
    explicit CopyCommands(
        CopyCommandHost& host, const QString& settingsPath = CopySettings::defaultPath(), QObject* parent = nullptr);

    const CopySettings& settings() const { return m_settings; }
    // The values the options hold now (after the options dialog was confirmed).
    void setSettings(const CopySettings& settings) { m_settings = settings; }

    void copyToRight() { plainCopy(PaneSide::Left, PaneSide::Right); }
    void copyToLeft() { plainCopy(PaneSide::Right, PaneSide::Left); }
    void autoRight() { autoUpdate(PaneSide::Left, PaneSide::Right); }
    void autoLeft() { autoUpdate(PaneSide::Right, PaneSide::Left); }
    void autoBothWays();

    // The last run's outcome (empty when the last command copied nothing).
    const CopyRunResult& lastRun() const { return m_lastRun; }

private:
    void plainCopy(PaneSide from, PaneSide to);
    void autoUpdate(PaneSide from, PaneSide to);
    int decideCompareFlags();
    void confirmAndRun(CopyPlan& plan);
    void run(CopyRun& run);
    void showFailures(const QStringList& lines);
    // True, after saying so, while a command of this object is still running: its dialogs spin nested event
    // loops, so a second click would otherwise start a second run beside the first.
    bool refuseWhileRunning();

    CopyCommandHost& m_host;
    QString m_settingsPath;
    CopySettings m_settings;
    CopyRunResult m_lastRun;
    bool m_running = false; // from the start of a command to its end: dialogs, plan listing and progress included
};
