// The PCX decoder from any bytes: a null image with a reason, or an image of the header's size whose
// indexed pixels all name an entry of its colour table.
#include "filemanager/viewers/pcx_image.h"

#include <cstdint>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QString error;
    const QImage image = decodePcx(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)), &error);
    if (image.isNull()) {
        check(!error.isEmpty());
        return 0;
    }
    check(size >= 128);
    const int width = (data[8] | (data[9] << 8)) - (data[4] | (data[5] << 8)) + 1;
    const int height = (data[10] | (data[11] << 8)) - (data[6] | (data[7] << 8)) + 1;
    check(image.width() == width && image.height() == height);
    if (image.format() == QImage::Format_Indexed8) {
        const int colours = int(image.colorTable().size());
        for (int y = 0; y < image.height(); ++y) {
            const uchar* line = image.constScanLine(y);
            for (int x = 0; x < image.width(); ++x)
                check(line[x] < colours);
        }
    }
    return 0;
}
