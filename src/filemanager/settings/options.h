#pragma once
// The file manager's options and their file BROPTION.INI in the data folder, and how the window applies
// them. Booleans are 1 or 0 (any nonzero number reads as true), integers decimal; a value that is not a
// number, or a missing key, reads as its default. Section and key names compare without regard to case.
#include <QString>
#include <optional>

inline constexpr const char* kOptionsFileName = "BROPTION.INI";

// Which kinds of file the auto view sends to a viewer.
struct AutoViewKinds {
    bool text = true;
    bool picture = true;
    bool webPage = true;
    bool document = false;
    bool zipArchive = true;
    bool operator==(const AutoViewKinds&) const = default;
};

// The compare flags of an auto update.
enum CompareCriterion : int {
    CompareNewerTime = 1,
    CompareSizeDiffers = 2,
    CompareAttributesDiffer = 4,
};

// The viewer the dock opens at start: the start-viewer item, 0 … 5.
enum class StartViewer { Auto = 0, Text = 1, Picture = 2, Web = 3, Document = 4, Zip = 5 };

// Every option with its default (the values a first start without the file shows in the dialog).
struct FileManagerOptions {
    // [Start]
    bool showTwoWindows = true;
    bool showViewWindows = true;
    int startViewWindows = 0; // as stored; may be out of range
    // [File]
    bool fileAutoRefresh = true;
    bool showGridLine = false;
    bool canRowSelect = true;
    bool copyAnswer = true;
    bool defaultCompare = false;
    int compareType = CompareNewerTime; // as stored; the window keeps its low three bits
    // [View]
    AutoViewKinds autoView;
    bool operator==(const FileManagerOptions&) const = default;
};

// The full path of BROPTION.INI in the data folder.
QString optionsFilePath();

// The options in the file; nothing when it does not exist or cannot be read (error set then).
std::optional<FileManagerOptions> readOptions(const QString& path, QString* error = nullptr);
// What the options dialog writes: every key but CompareType, creating the file if needed. Keys the file
// already holds keep their letter case; new ones are written as the dialog names them ("ShowviewWindows",
// "ShowgridLine", "AutoviewSelZip" among them). False with error when it could not.
bool writeDialogOptions(const QString& path, const FileManagerOptions& options, QString* error = nullptr);
// What the compare-criteria dialog's save-as-default box writes: CompareType and DefaultCompare, creating
// the file if needed.
bool writeCompareDefault(const QString& path, int compareType, bool defaultCompare, QString* error = nullptr);
// What the copy preview writes: CopyAnswer, only when the file already exists (true, writing nothing, when
// it does not).
bool writeCopyAnswer(const QString& path, bool copyAnswer, QString* error = nullptr);

// What applying the options does to the window. The window implements it.
class OptionsTarget {
public:
    virtual ~OptionsTarget() = default;
    // Start-up only: both panes (the left one half the client width) or only the right one (left width 0).
    virtual void showBothPanes(bool both) = 0;
    // Start-up only: check the viewer's action and open that viewer in the dock (Auto … Document). A window
    // without a preview dock does nothing.
    virtual void openStartViewer(StartViewer viewer) { }
    // Start-up only: check the close-viewer action and collapse the dock. A window without a preview dock
    // does nothing.
    virtual void collapseViewerDock() { }
    // On: set the auto-refresh flag and start a watcher on each local list's folder (stopping any that
    // runs). Off: clear the flag and stop both watchers.
    virtual void setAutoRefresh(bool on) = 0;
    // Grid lines and whole-row selection of both local lists and the FTP list.
    virtual void setListLook(bool gridLines, bool rowSelect) = 0;
    // The copy preview question, the stored compare default and the compare flags (0 … 7).
    virtual void setCopySettings(bool copyAnswer, bool defaultCompare, int compareFlags) = 0;
    virtual void setAutoViewKinds(const AutoViewKinds& kinds) = 0;
};

// Reads the file at path and applies it; with startUp (the window's first show) the start-up layout and
// viewer too. Without the file only the copy settings and auto-view kinds get their defaults: the panes keep
// their layout, no viewer opens, and folder watching is left off.
void applyOptions(OptionsTarget& window, bool startUp, const QString& path = optionsFilePath());
