#pragma once
// Steps the FTP list's commands share on its worker thread: a fresh connection, and a listing that
// reconnects and tries once more when the first attempt fails.
#include "ftp_list_view.h"
#include "ftpsync/ftp_client.h"

namespace ftp_list {

inline bool reconnect(FtpClient& client, const FtpConnectionValues& values)
{
    client.disconnect();
    return client.connect(values.host, values.port, values.user, values.password);
}

// Lists path into result (its items, path and listed flag), or sets its error.
inline bool listWithRetry(FtpClient& client, const FtpConnectionValues& values, const QString& path, auto& result)
{
    QList<FtpListItem> items;
    if (!client.list(path, items)) {
        items.clear();
        if (!reconnect(client, values) || !client.list(path, items)) {
            result.error = client.lastError();
            return false;
        }
    }
    result.items = items;
    result.path = path;
    result.listed = true;
    return true;
}

} // namespace ftp_list
