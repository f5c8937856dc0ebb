/*
 * Reads and writes the file manager's options in an ini file and applies them to a window through
 * OptionsTarget. Reading takes each key with the value of a fresh FileManagerOptions as its
 * fallback. Each write goes through one locked read-modify-write that sets only its own keys.
 * applyOptions rereads the file on every call, so it applies whatever was last written.
 */
#include "options.h"

#include "storage/data_folder.h"
#include "storage/data_lock.h"
#include "storage/ini_file.h"

namespace {
// Section names shared by the reader and the writers.
const QString kStart = QStringLiteral("Start");
const QString kFile = QStringLiteral("File");
const QString kView = QStringLiteral("View");

// One read-modify-write of the file under the data folder's lock.
template <typename Edit> bool editOptions(const QString& path, bool onlyIfExists, QString* error, Edit edit)
{
    // The lock lives until the function returns, so load, edit and save all happen under it.
    const DataFileLock lock(folderOfFile(path));
    IniFile ini(path);
    // Returning true here writes nothing and sets no error; only writeCopyAnswer asks for this.
    if (onlyIfExists && !ini.exists())
        return true;
    // A file that failed to load is neither edited nor saved. Both that case and a failed save
    // report errorText.
    if (!ini.loadFailed()) {
        edit(ini);
        if (ini.save())
            return true;
    }
    if (error)
        *error = ini.errorText();
    return false;
}
} // namespace

QString optionsFilePath()
{
    return dataFilePath(QString::fromLatin1(kOptionsFileName));
}

std::optional<FileManagerOptions> readOptions(const QString& path, QString* error)
{
    const IniFile ini(path);
    // error is set only when loading fails. A missing file returns nothing and leaves error
    // untouched.
    if (ini.loadFailed() && error)
        *error = ini.errorText();
    if (!ini.exists() || ini.loadFailed())
        return std::nullopt;
    // d supplies each key's fallback, so a missing or non-numeric value keeps the struct's
    // default.
    const FileManagerOptions d;
    FileManagerOptions o;
    o.showTwoWindows = ini.readBool(kStart, QStringLiteral("ShowTwoWindows"), d.showTwoWindows);
    o.showViewWindows = ini.readBool(kStart, QStringLiteral("ShowViewWindows"), d.showViewWindows);
    o.startViewWindows = ini.readInteger(kStart, QStringLiteral("StartViewWindows"), d.startViewWindows);
    o.fileAutoRefresh = ini.readBool(kFile, QStringLiteral("FileAutoRefresh"), d.fileAutoRefresh);
    o.showGridLine = ini.readBool(kFile, QStringLiteral("ShowGridLine"), d.showGridLine);
    o.canRowSelect = ini.readBool(kFile, QStringLiteral("CanRowSelect"), d.canRowSelect);
    o.copyAnswer = ini.readBool(kFile, QStringLiteral("CopyAnswer"), d.copyAnswer);
    o.defaultCompare = ini.readBool(kFile, QStringLiteral("DefaultCompare"), d.defaultCompare);
    // CompareType is kept unmasked here; applyOptions keeps only its low bits.
    o.compareType = ini.readInteger(kFile, QStringLiteral("CompareType"), d.compareType);
    o.autoView.text = ini.readBool(kView, QStringLiteral("AutoViewSelTxt"), d.autoView.text);
    o.autoView.picture = ini.readBool(kView, QStringLiteral("AutoViewSelPic"), d.autoView.picture);
    o.autoView.webPage = ini.readBool(kView, QStringLiteral("AutoViewSelHtml"), d.autoView.webPage);
    o.autoView.document = ini.readBool(kView, QStringLiteral("AutoViewSelOle"), d.autoView.document);
    o.autoView.zipArchive = ini.readBool(kView, QStringLiteral("AutoViewSelZip"), d.autoView.zipArchive);
    return o;
}

bool writeDialogOptions(const QString& path, const FileManagerOptions& o, QString* error)
{
    // Key names compare without regard to case, so a spelling such as ShowviewWindows updates the
    // key that readOptions reads as ShowViewWindows. CompareType is not set, because no box on the
    // dialog edits it.
    return editOptions(path, false, error, [&](IniFile& ini) {
        ini.setBool(kStart, QStringLiteral("ShowTwoWindows"), o.showTwoWindows);
        ini.setBool(kStart, QStringLiteral("ShowviewWindows"), o.showViewWindows);
        ini.setInteger(kStart, QStringLiteral("StartViewWindows"), o.startViewWindows);
        ini.setBool(kFile, QStringLiteral("FileAutoRefresh"), o.fileAutoRefresh);
        ini.setBool(kFile, QStringLiteral("ShowgridLine"), o.showGridLine);
        ini.setBool(kFile, QStringLiteral("CanRowSelect"), o.canRowSelect);
        ini.setBool(kFile, QStringLiteral("DefaultCompare"), o.defaultCompare);
        ini.setBool(kFile, QStringLiteral("CopyAnswer"), o.copyAnswer);
        ini.setBool(kView, QStringLiteral("AutoViewSelTxt"), o.autoView.text);
        ini.setBool(kView, QStringLiteral("AutoViewSelPic"), o.autoView.picture);
        ini.setBool(kView, QStringLiteral("AutoViewSelHtml"), o.autoView.webPage);
        ini.setBool(kView, QStringLiteral("AutoViewSelOle"), o.autoView.document);
        ini.setBool(kView, QStringLiteral("AutoviewSelZip"), o.autoView.zipArchive);
    });
}

bool writeCompareDefault(const QString& path, int compareType, bool defaultCompare, QString* error)
{
    // Only these two keys are set.
    return editOptions(path, false, error, [&](IniFile& ini) {
        ini.setInteger(kFile, QStringLiteral("CompareType"), compareType);
        ini.setBool(kFile, QStringLiteral("DefaultCompare"), defaultCompare);
    });
}

bool writeCopyAnswer(const QString& path, bool copyAnswer, QString* error)
{
    // Passes onlyIfExists, so a missing file stays missing and the call returns true.
    return editOptions(
        path, true, error, [&](IniFile& ini) { ini.setBool(kFile, QStringLiteral("CopyAnswer"), copyAnswer); });
}

void applyOptions(OptionsTarget& window, bool startUp, const QString& path)
{
    // The file is read fresh on every call, and read errors are not reported here.
    const std::optional<FileManagerOptions> options = readOptions(path);
    if (!options) {
        // Without the file, only the auto-view kinds and copy settings go back to their defaults.
        // Layout, auto-refresh and list look stay as the window has them.
        const FileManagerOptions defaults;
        window.setAutoViewKinds(defaults.autoView);
        window.setCopySettings(defaults.copyAnswer, defaults.defaultCompare, defaults.compareType);
        return;
    }
    // Pane layout and the start viewer apply only at start-up, so reapplying after the options
    // dialog leaves the window's arrangement alone.
    if (startUp) {
        window.showBothPanes(options->showTwoWindows);
        // Hiding the viewer takes precedence, and the start-viewer value is then ignored.
        if (!options->showViewWindows)
            window.collapseViewerDock();
        else if (options->startViewWindows >= int(StartViewer::Auto)
            && options->startViewWindows <= int(StartViewer::Document))
            window.openStartViewer(StartViewer(options->startViewWindows));
        // StartViewWindows 5 (zip) and anything out of range open nothing: the dock stays as built.
    }
    window.setAutoRefresh(options->fileAutoRefresh);
    window.setListLook(options->showGridLine, options->canRowSelect);
    // The mask keeps the three compare flags (1, 2, 4). A stored 13 becomes 5, which is newer time
    // plus attributes differ.
    window.setCopySettings(options->copyAnswer, options->defaultCompare, options->compareType & 7);
    window.setAutoViewKinds(options->autoView);
}
