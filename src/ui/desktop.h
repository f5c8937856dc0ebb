#pragma once
// Helpers that need the desktop: the folder chooser, the user's special folders, opening a file with its
// default application, and the error box.
#include <QString>

class QFileDialog;
class QMessageBox;
class QWidget;

// Lets the user choose a folder in a chooser titled "浏览文件" that starts at startFolder (the home folder
// when it is empty or missing). Returns the chosen folder, or an empty string when cancelled.
QString BrowseForFolder(QWidget* owner, const QString& startFolder = {});
// The chooser BrowseForFolder shows, not yet shown.
QFileDialog* createFolderBrowser(QWidget* owner, const QString& startFolder);

// The user's folders a program may ask for, mapped to their freedesktop counterparts.
enum class SpecialFolder {
    Desktop,
    Documents,
    Music,
    Videos,
    Pictures,
    Downloads,
    Templates,
    PublicShare,
    Fonts,
    AppData, // roaming application data: ~/.local/share
    LocalAppData, // ~/.local/share as well; this desktop keeps no separate machine-local copy
    Cache,
    Profile, // the home folder
    // Folders this desktop has no counterpart for: their path is empty.
    Favorites,
    Recent,
    SendTo,
    StartMenu,
    Programs,
    Startup,
};

// The folder's path, or an empty string for a folder this desktop does not have.
QString SpecialFolderPath(QWidget* owner, SpecialFolder folder);

// Opens the file (or folder) with the desktop's default application, as a double click in the desktop's
// file manager would. False when the file does not exist or nothing could open it.
bool OpenWithDefaultVerb(const QString& path, QWidget* owner = nullptr);

// A modal box without owner, captioned "错误", with the error icon and an OK button.
void ShowErrorBox(const QString& text);
// The box ShowErrorBox shows, not yet shown.
QMessageBox* createErrorBox(const QString& text);
