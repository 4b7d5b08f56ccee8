#include "DesktopSession.h"

#include "X11Desktop.h"
#include "X11SystemTray.h"

bool DesktopSession::compositingActive()
{
    return X11Desktop::compositingActive();
}

bool DesktopSession::embeddingTrayPresent()
{
    return X11SystemTray::isPresent();
}
