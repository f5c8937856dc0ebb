// Any bytes as a rich-text document: the reader never crashes, never makes more text than it was given, and
// the text document it fills has a block for every paragraph.
#include "filemanager/viewers/rtf_reader.h"

#include <QGuiApplication>
#include <QTextDocument>

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Fonts and text layout need a GUI application; the offscreen platform needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_rtf_reader";
    static char* argv[] = { name, nullptr };
    static QGuiApplication app(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const RtfDocument rtf = RtfReader::read(bytes);
    if (rtf.paragraphs.isEmpty())
        __builtin_trap();
    qsizetype characters = 0;
    for (const RtfParagraph& paragraph : rtf.paragraphs) {
        for (const RtfRun& run : paragraph.runs) {
            characters += run.text.size();
            if (run.format.colour < 0 || run.format.halfPoints < 0)
                __builtin_trap();
        }
    }
    // Every character and paragraph stands for at least one byte of input.
    if (characters + rtf.paragraphs.size() > static_cast<qsizetype>(size) + 1)
        __builtin_trap();
    QTextDocument document;
    RtfReader::fill(rtf, &document);
    if (document.blockCount() < rtf.paragraphs.size())
        __builtin_trap();
    return 0;
}
