/*
 * Registers the Qt resource file linked into this library, exactly once however often
 * initUiResources is called.
 */
#include "ui_resources.h"

#include <QtGlobal>

static void registerUiResources()
{
    Q_INIT_RESOURCE(ui_resources);
}

void initUiResources()
{
    static const bool registered = (registerUiResources(), true);
    Q_UNUSED(registered);
}
