#include "ui/ui_library.h"
