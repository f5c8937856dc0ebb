/*
 * Builds the self-contained HTML pages the document viewer shows in place of a document; each page
 * shares one frame, with the file's readable name under the heading.
 */
#include "document_pages.h"

#include "util/native_name.h"

namespace {

// The title is escaped and fills both the window title and the heading (both are %1); body goes in
// as HTML as it is, so callers escape any text they put in it.
QString page(const QString& title, const QString& body)
{
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title><style>"
                          "body{font-family:sans-serif;margin:2em;color:#222;background:#fff}"
                          "h1{font-size:1.2em}code{background:#eee;padding:0 .3em}</style></head>"
                          "<body><h1>%1</h1>%2</body></html>")
        .arg(title.toHtmlEscaped(), body);
}

// The name is made printable first, then escaped, so any bytes in it show as text.
QString nameLine(const QString& path)
{
    return QStringLiteral("<p class=\"file\">%1</p>").arg(printableName(path).toHtmlEscaped());
}

} // namespace

namespace DocumentPages {

QString converting(const QString& path)
{
    return page(QStringLiteral("正在转换…"), nameLine(path) + QStringLiteral("<p>正在转换为 PDF，请稍候…</p>"));
}

QString noConverter(const QString& path)
{
    return page(QStringLiteral("需要安装 LibreOffice"),
        nameLine(path)
            + QStringLiteral("<p>显示 Word、Excel 和 PowerPoint 文件需要 LibreOffice 的转换程序 soffice，"
                             "本机没有找到它。请安装：</p><p><code>sudo apt install libreoffice-writer-nogui "
                             "libreoffice-calc-nogui libreoffice-impress-nogui</code></p>"));
}

QString conversionFailed(const QString& path, const QString& reason)
{
    return page(QStringLiteral("无法转换此文件"),
        nameLine(path) + QStringLiteral("<p>出错原因：%1</p>").arg(reason.toHtmlEscaped()));
}

QString cannotShow(const QString& path)
{
    return page(QStringLiteral("无法显示此文件"),
        nameLine(path) + QStringLiteral("<p>Flash 动画 (.swf) 文件不能在这里显示。</p>"));
}

} // namespace DocumentPages
