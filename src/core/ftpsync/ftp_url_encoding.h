#pragma once
// Percent-encoding of names for the URLs of FTP, SFTP and S3 requests.
#include <QByteArray>

// Percent-encodes bytes for a URL: everything but the RFC 3986 unreserved characters is encoded ("+", "(",
// ")", "*" too, as S3 signs the path and query as written); with keepSlash the "/" of an S3 key stays.
QByteArray percentEncoded(const QByteArray& bytes, bool keepSlash = false);
