/*
 * Passes both questions straight to the X11 helpers and keeps no state.
 */
#include "DesktopSession.h"

#include "platform/X11Desktop.h"
#include "platform/X11SystemTray.h"

bool DesktopSession::compositingActive()
{
    return X11Desktop::compositingActive();
}

bool DesktopSession::embeddingTrayPresent()
{
    return X11SystemTray::isPresent();
}
