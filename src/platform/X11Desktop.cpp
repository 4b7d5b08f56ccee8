/*
 * Finds out whether a compositing manager runs by asking the X server who owns the selection of
 * the current screen. It borrows Qt's connection and never closes it. Whenever the question cannot
 * be answered, the result is true.
 */
#include "X11Desktop.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply
        = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

// Qt's own connection; none off X11.
xcb_connection_t* qtConnection()
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

} // namespace

bool X11Desktop::compositingActive()
{
    xcb_connection_t* connection = qtConnection();
    if (!connection)
        return true;
    // The screen Qt itself uses: the default one of the display it opened.
    int screen = 0;
    const QByteArray display = qgetenv("DISPLAY");
    const int dot = display.lastIndexOf('.');
    // A dot counts only after the colon: ":0.1" gives screen 1, while in "my.host:0" the dot
    // belongs to the host name and the screen stays 0.
    if (dot > display.lastIndexOf(':'))
        screen = display.mid(dot + 1).toInt();
    // The atom is created if missing, so XCB_ATOM_NONE here means the request failed.
    const xcb_atom_t selection = internAtom(connection, ("_NET_WM_CM_S" + QByteArray::number(screen)).constData());
    if (selection == XCB_ATOM_NONE)
        return true;
    xcb_get_selection_owner_reply_t* owner
        = xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    if (!owner)
        return true;
    const bool owned = owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return owned;
}
