#include "view_dispatch.h"

int viewerForKind(FileKind kind)
{
    switch (kind) {
    case fkPicture:
        return ViewerIds::Picture;
    case fkZipArchive:
        return ViewerIds::Zip;
    case fkText:
        return ViewerIds::Text;
    case fkWebPage:
        return ViewerIds::Web;
    case fkDocument:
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
    default:
        return 0;
    }
}
