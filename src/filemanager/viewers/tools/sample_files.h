#pragma once
// The sample files the screenshot tools show in the viewers: a small project folder packed as a zip
// archive, and a rich-text note in GBK with colours and Unicode escapes.
#include "engine/zip_archive.h"

#include <QDir>
#include <QFile>
#include <QString>

// Writes data to path, making its folders.
inline void writeSampleFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(path.left(path.lastIndexOf(u'/')));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(data);
}

// Writes the project folder at folder and packs it as archive, its entries under "项目".
inline void writeSampleArchive(const QString& folder, const QString& archive)
{
    writeSampleFile(folder + QStringLiteral("/说明.txt"), QByteArray("本文件说明备份的用法。\n").repeated(40));
    writeSampleFile(folder + QStringLiteral("/docs/用户手册.html"), QByteArray("<p>手册</p>\n").repeated(300));
    writeSampleFile(folder + QStringLiteral("/docs/更新记录.txt"), QByteArray("1.5.2 修正\n").repeated(120));
    writeSampleFile(folder + QStringLiteral("/images/logo.png"), QByteArray(2048, '\x7f'));
    writeSampleFile(folder + QStringLiteral("/src/main.cpp"), QByteArray("int main() { return 0; }\n").repeated(64));
    QDir().mkpath(archive.left(archive.lastIndexOf(u'/')));
    QList<ZipItemFailure> failures;
    addToZipArchive(archive, zipAdditionsForPath(folder, QStringLiteral("项目"), &failures));
}

inline constexpr char kSampleRtf[] = R"({\rtf1\ansi\ansicpg936\deff0{\fonttbl{\f0\fnil\fcharset134 \'cb\'ce\'cc\'e5;}}
{\colortbl ;\red192\green0\blue0;\red0\green96\blue160;}
\uc1\pard\qc\b\fs36 \'b1\'b8\'b7\'dd\'cb\'b5\'c3\'f7\b0\par
\pard\fs22 \'c3\'bf\'cc\'ec 16:00 \'d7\'d4\'b6\'af\'b1\'b8\'b7\'dd\'a3\'ac\'b1\'a3\'c1\'f4\'d7\'ee\'d0\'c2\'b5\'c4 \b 5\b0  \'b8\'f6\'d1\'b9\'cb\'f5\'ce\'c4\'bc\'fe\'a1\'a3\par
\cf1\b \'d7\'a2\'d2\'e2\'a3\'ba\b0\cf0  \'c4\'bf\'b1\'ea\'ce\'c4\'bc\'fe\'bc\'d0\'d6\'d0\'b6\'e0\'b3\'f6\'b5\'c4\'ce\'c4\'bc\'fe\'b2\'bb\'bb\'e1\'b1\'bb\'c9\'be\'b3\'fd\'a1\'a3\par
\i Unicode: \u25991?\u20214?\'a1\'a2\u27983?\u35272?\i0 , \ul underlined\ulnone , \cf2 blue\cf0 .\par
}
)";
