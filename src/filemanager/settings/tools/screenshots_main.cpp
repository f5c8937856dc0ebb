// Renders the folder manager and the options dialog, each page, to PNG files for a person to look at.
// Usage: brindle_settings_screenshots OUTPUT_FOLDER
#include "filemanager/settings/folder_history.h"
#include "filemanager/settings/folder_list_dialog.h"
#include "filemanager/settings/options_dialog.h"
#include "filemanager/settings/quick_folders.h"
#include "ui/dialog_font.h"
#include "ui/tools/window_shot.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // When the output folder given on the command line is not usable, main stops here with
    // ShotFolder's exit code.
    ShotFolder shots(argc, argv);
    if (!shots.usable())
        return shots.exitCode();

    {
        // The options dialog has a scope of its own, so it is destroyed before the folder dialog
        // is made.
        OptionsDialog dialog;
        const QStringList pages { QStringLiteral("start"), QStringLiteral("files"), QStringLiteral("view") };
        // Index i selects page i of the dialog and names the shot after pages[i], so this list
        // must follow the dialog's page order.
        for (int i = 0; i < pages.size(); ++i) {
            dialog.pages()->setCurrentIndex(i);
            shots.save(&dialog, QStringLiteral("options_dialog_") + pages[i]);
        }
    }

    // A throwaway data folder holds the sample files and is removed when main returns.
    QTemporaryDir data;
    writeQuickFolders(QDir(data.path()).filePath(QString::fromLatin1(kQuickFoldersFileName)),
        { QStringLiteral("/home/user/文档/项目"), QStringLiteral("/media/备份盘"), QStringLiteral("/srv/ftp/pub") });
    StoredHistory history;
    history.entries = { { QStringLiteral("/home/user/下载"), 17 }, { QStringLiteral("/home/user/文档/项目"), 9 },
        { QStringLiteral("/tmp/解压"), 3 }, { QStringLiteral("/home/user/图片/2024"), 1 } };
    writeStoredHistory(QDir(data.path()).filePath(QString::fromLatin1(FolderHistory::kFileName)), history);
    {
        // The dialog is given the folder the quick-folder and history files were just written to.
        FolderListDialog dialog(data.path());
        shots.save(&dialog, QStringLiteral("folder_manager_quick"));
        dialog.pages()->setCurrentIndex(1);
        // Selecting the third history row makes the second shot show a selected entry.
        dialog.historyList()->topLevelItem(2)->setSelected(true);
        shots.save(&dialog, QStringLiteral("folder_manager_history"));
    }
    return shots.exitCode();
}
