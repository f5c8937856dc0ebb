#pragma once
// The pictures of the dialog toolkit ("face1", "back1", the default file icons) live in a resource file
// linked into a static library; this registers it before first use.
void initUiResources();
