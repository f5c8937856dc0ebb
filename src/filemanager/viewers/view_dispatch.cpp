/*
 * Maps each file kind to the preview dock viewer that shows it, and each viewer id to its own
 * power-of-two bit in the auto-view mask.
 */
#include "view_dispatch.h"

int viewerForKind(FileKind kind)
{
    switch (kind) {
    case FileKind::Picture:
        return ViewerIds::Picture;
    case FileKind::ZipArchive:
        return ViewerIds::Zip;
    case FileKind::Text:
        return ViewerIds::Text;
    case FileKind::WebPage:
        return ViewerIds::Web;
    case FileKind::Document:
        return ViewerIds::Document;
    default:
        return ViewerIds::None;
    }
}

int autoViewBit(int viewerId)
{
    switch (viewerId) {
    case ViewerIds::Text:
        return 1;
    case ViewerIds::Picture:
        return 2;
    case ViewerIds::Web:
        return 4;
    case ViewerIds::Document:
        return 8;
    case ViewerIds::Zip:
        return 16;
    // None and unknown ids give 0, so any mask test on them is false.
    default:
        return 0;
    }
}
