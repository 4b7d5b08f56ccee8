#pragma once
// Whether an X11 tray of the older embedding protocol runs on this display: the
// selection "_NET_SYSTEM_TRAY_S<screen>" has an owner. False off X11.
namespace X11SystemTray {
bool isPresent();
}
