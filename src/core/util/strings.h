#pragma once
// Splitting texts at a separator, FTP path parts and substring tests.
#include <QChar>
#include <QString>

// The text before (head) or after (tail) the last separator, not counting the first character.
// Without such a separator the head is the whole text and the tail is empty; a text of fewer than two
// characters gives an empty string either way. So ".profile" split at "." has an empty tail.
QString SplitAtLast(const QString& text, QChar separator, bool head);
// The text before (head) or after (tail) the first separator, the first character included.
// Without a separator the head is the whole text and the tail is empty.
QString SplitAtFirst(const QString& text, QChar separator, bool head);

// The parent of an FTP path: "/user/dir" gives "/user"; "/user" stays "/user".
QString ParentFtpPath(const QString& path);
// The last component of an FTP path: "/user/dir" gives "dir".
QString FtpName(const QString& path);

// True when part occurs in text (case-sensitive); the empty part occurs in every text.
bool ContainsText(const QString& text, const QString& part);
