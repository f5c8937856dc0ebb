#pragma once
// Which viewer of the preview dock shows a file of each kind, and each viewer's auto-view bit.
#include "util/file_kind.h"

namespace ViewerIds {
enum : int { None = 0, Picture = 1, Text = 2, Web = 3, Document = 4, Zip = 5 };
}

// The viewer for a file kind: pictures, zip archives, text, web pages and office documents have one;
// media and other files none (0).
int viewerForKind(FileKind kind);
// The bit of the auto-view kinds that lets auto view send files to the viewer: text 1, pictures 2, web
// pages 4, office documents 8, zip archives 16; 0 for an unknown id.
int autoViewBit(int viewerId);
// Auto view without options: text, pictures, web pages and zip archives, not office documents.
constexpr int kDefaultAutoViewKinds = 1 | 2 | 4 | 16;
