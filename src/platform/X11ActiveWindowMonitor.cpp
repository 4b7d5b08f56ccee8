#include "X11ActiveWindowMonitor.h"

#include <cstdlib>
#include <xcb/xcb.h>

namespace {
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    const auto cookie = xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// The property's bytes, or empty when it is missing or of another format.
QByteArray readProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
{
    const auto cookie = xcb_get_property(connection, 0, window, name, type, 0, 1024);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    QByteArray value;
    if (reply && reply->type == type)
        value = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                           xcb_get_property_value_length(reply) * (reply->format / 8));
    std::free(reply);
    return value;
}
} // namespace

X11ActiveWindowMonitor::X11ActiveWindowMonitor(QByteArray display, QObject* parent)
    : ActiveApplicationMonitor(parent)
    , m_display(display.isEmpty() ? qgetenv("DISPLAY") : std::move(display))
{
}

X11ActiveWindowMonitor::~X11ActiveWindowMonitor() { stop(); }

void X11ActiveWindowMonitor::start()
{
    if (m_running)
        return;
    m_running = true;
    if (m_display.isEmpty())
        return;
    m_connection = xcb_connect(m_display.constData(), nullptr);
    if (xcb_connection_has_error(m_connection)) {
        disconnectFromServer();
        return;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    if (!screen) {
        disconnectFromServer();
        return;
    }
    m_root = screen->root;
    m_activeWindowAtom = internAtom(m_connection, "_NET_ACTIVE_WINDOW");
    // Event masks are per client: this changes nothing for other programs.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_connection);
    m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &X11ActiveWindowMonitor::readEvents);
    // The window already in front was activated before we looked: not a new activation.
    m_lastWindow = 0;
    const QByteArray active = readProperty(m_connection, m_root, m_activeWindowAtom, XCB_ATOM_WINDOW);
    if (active.size() >= 4)
        m_lastWindow = *reinterpret_cast<const quint32*>(active.constData());
    // Changes that came with that reply already sit in xcb's queue, and the socket
    // will not signal them.
    QMetaObject::invokeMethod(this, &X11ActiveWindowMonitor::readEvents, Qt::QueuedConnection);
}

void X11ActiveWindowMonitor::stop()
{
    m_running = false;
    disconnectFromServer();
}

void X11ActiveWindowMonitor::disconnectFromServer()
{
    m_notifier.reset();
    if (m_connection)
        xcb_disconnect(m_connection);
    m_connection = nullptr;
}

void X11ActiveWindowMonitor::readEvents()
{
    // Waiting for a reply reads whatever the server sent before it, and xcb queues
    // those events without the socket ever signalling again: poll until the queue
    // stays empty after the last check.
    while (m_connection) {
        bool activeChanged = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
                activeChanged = activeChanged || (notify->window == m_root && notify->atom == m_activeWindowAtom);
            }
            std::free(event);
        }
        if (xcb_connection_has_error(m_connection)) {
            disconnectFromServer(); // the X server went away
            return;
        }
        if (!activeChanged)
            return;
        checkActiveWindow();
    }
}

void X11ActiveWindowMonitor::checkActiveWindow()
{
    const QByteArray active = readProperty(m_connection, m_root, m_activeWindowAtom, XCB_ATOM_WINDOW);
    const quint32 window = active.size() >= 4 ? *reinterpret_cast<const quint32*>(active.constData()) : 0;
    if (window == 0 || window == m_lastWindow)
        return;
    m_lastWindow = window;
    // WM_CLASS holds two strings, each ending in a zero byte: instance, then class.
    const QByteArray wmClass = readProperty(m_connection, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    QStringList identifiers;
    for (const QByteArray& part : wmClass.split('\0'))
        if (!part.isEmpty())
            identifiers.append(QString::fromLocal8Bit(part));
    if (!identifiers.isEmpty() && m_running)
        emit applicationActivated(identifiers);
}
