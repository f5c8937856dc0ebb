#pragma once
// A local pane: an up button, the folder combo and the list of one folder, in one of four view styles.
// The list is our own folder model (listed off the GUI thread); names are the lossless name type.
#include "filemanager/panes/pane_views.h"

#include <QStringList>
#include <QWidget>

class FolderCombo;
class FolderModel;
class QAbstractItemView;
class QMenu;
class QStackedWidget;
class QToolButton;

// What the context menu or a key asks the window to carry out on the selection (the Delete key asks for
// Delete: the window asks the user first).
enum class PaneCommand { Cut, Copy, Paste, Delete, Properties };

class LocalPane : public QWidget, private PaneViewHost {
    Q_OBJECT
public:
    explicit LocalPane(QWidget* parent = nullptr);
    ~LocalPane() override;

    QString folder() const; // lossless name type, no trailing "/" (except "/")
    // Shows path; false (and no error box) when it cannot be opened as a folder. The list fills
    // asynchronously: listFilled follows.
    bool setFolder(const QString& path);
    void goUp();
    void reread(); // enumerate again (async; listFilled when done)
    bool isListing() const;

    QStringList selectedPaths() const; // full paths, in list order
    QString focusedPath() const; // "" when none
    QStringList displayNames() const; // every item's display name, list order
    bool focusName(const QString& displayName, bool startEditing);
    void startRename();
    bool isEditing() const;
    void selectAll();
    void invertSelection();
    ViewStyle viewStyle() const { return m_style; }
    void setViewStyle(ViewStyle style);
    void setCutPaths(const QStringList& paths); // ghosted until the next setCutPaths or re-read

    QAbstractItemView* view() const;
    QWidget* upButton() const;
    FolderCombo* combo() const { return m_combo; }
    FolderModel* model() const { return m_model; }

    // The context menu of the selected items at globalPos (what a right click shows); then shellRun.
    void showContextMenu(const QPoint& globalPos);

signals:
    void listFilled(); // end of every successful enumeration
    void shellRun(const QString& workDir, const QString& fileName); // workDir ends in "/"
    void entered(); // the list got focus or the combo changed the folder
    void commandRequested(PaneCommand command);
    void filesDropped(const QStringList& paths, const QString& targetFolder, Qt::DropAction action);
    // The user chose the focused item to look at: a click on an item, or an arrow key let go. Not on every
    // move of the focus, so holding an arrow key down does not load each file it passes.
    void fileChosen(const QString& path);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool paneKeyPress(QAbstractItemView* view, QKeyEvent* event) override;
    void paneKeyRelease(QAbstractItemView* view, QKeyEvent* event) override;
    void paneContextMenu(QAbstractItemView* view, const QPoint& globalPos) override;
    void paneDragMove(QAbstractItemView* view, QDropEvent* event) override;
    void paneDrop(QAbstractItemView* view, QDropEvent* event) override;
    void paneFocusIn() override;

    void openRow(int row, bool byDoubleClick);
    void openWith(int row);
    void navigateFromCombo(const QString& text, const QString& path);
    void afterFill();
    void rememberAnchor();
    void restoreAnchor();
    QString workDir() const;
    void chooseFocused();
    int currentRow() const;

    FolderModel* m_model = nullptr;
    QToolButton* m_up = nullptr;
    FolderCombo* m_combo = nullptr;
    QStackedWidget* m_stack = nullptr;
    PaneReportView* m_report = nullptr;
    PaneIconView* m_icons = nullptr;
    ViewStyle m_style = ViewStyle::Report;
    QString m_focusAfterFill; // raw name made current when the listing ends
    QString m_anchor; // raw name of the top visible row across a re-read
};
