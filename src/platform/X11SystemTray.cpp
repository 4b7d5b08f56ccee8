/*
 * Tells whether a system tray runs on the current X11 screen, by looking for an owner of that
 * screen's tray selection. Without an X11 connection, or when a request fails, the answer is
 * false.
 */
#include "X11SystemTray.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

bool X11SystemTray::isPresent()
{
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    // The screen number is the part after the dot of the display name (":0.1").
    const QByteArray display = qgetenv("DISPLAY");
    const int dot = display.lastIndexOf('.');
    const int colon = display.lastIndexOf(':');
    const int screen = dot > colon ? display.mid(dot + 1).toInt() : 0;
    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen);
    // The 1 asks for an existing atom only: if no program has ever used the name, the reply holds
    // XCB_ATOM_NONE and there is no tray.
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, uint16_t(name.size()), name.constData()), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t selection = atom->atom;
    free(atom);
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    // A missing reply counts as no tray, and free() accepts the null pointer.
    const bool present = owner && owner->owner != XCB_WINDOW_NONE;
    free(owner);
    return present;
}
