#pragma once
// Deleting on the server. A delete removes only what lies inside the chosen folder: a link, to a file or
// to a folder, is removed as a link and never entered, so what it leads to stays wherever it is. Servers
// that follow links in MLSD list a link to a folder as a folder, so kinds are read again from a listing
// that shows links (FtpClient::listShowingLinks); where that listing cannot tell a folder from a link to
// one, the entry is left alone and the delete fails with the reason.
#include "ftpsync/ftp_client.h"

#include <QString>

struct FtpDeleteResult {
    bool ok = true;
    QString item; // the path that could not be deleted
    QString reason; // why, for a person
};

// Deletes the entry at path (absolute, or relative to the login folder) whatever the listing it was chosen
// from called it: a file or a link by itself, a folder with everything in it. The first failure ends it.
// Runs on the thread that owns client.
FtpDeleteResult deleteRemoteEntry(FtpClient& client, const QString& path);
