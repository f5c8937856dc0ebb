#pragma once
// The pages the document viewer shows in place of a document: while one is converted, when the converter
// is not installed or failed, and for the kinds it cannot show. Names are shown readable and escaped.
#include <QString>

namespace DocumentPages {
QString converting(const QString& path);
QString noConverter(const QString& path);
QString conversionFailed(const QString& path, const QString& reason);
QString cannotShow(const QString& path);
} // namespace DocumentPages
