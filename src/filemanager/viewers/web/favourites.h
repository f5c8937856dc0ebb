#pragma once
// Favourites: Internet shortcut files (".url") in the "Favorites" folder of the data folder. A file is an INI
// file with the page's address under [DEFAULT] BASEURL and [InternetShortcut] URL, named after the page's
// title.
#include <QString>

inline constexpr int kFavouriteNameBytes = 24;

// "Favorites" in the data folder (not created here).
QString favouritesFolder();

// The file name for a page title: the title with the characters a file name cannot safely hold ("/", "\",
// ":", "*", "?", "\"", "<", ">", "|", control characters) turned into "_", a leading "." turned into "_" (so
// "." and ".." cannot name a folder and the file is not hidden), trimmed, cut to its first 24 bytes of GBK
// at a character boundary, then ".url". Empty when the title is empty or blank.
QString favouriteFileName(const QString& title);

// Writes the favourite for title and address into folder (created when missing); an existing file of that
// name is updated. Returns the file's full path, or an empty string with *error set.
QString writeFavourite(const QString& folder, const QString& title, const QString& address, QString* error = nullptr);

// The address a shortcut file holds ([InternetShortcut] URL, else [DEFAULT] BASEURL); empty when none.
QString favouriteAddress(const QString& path);
