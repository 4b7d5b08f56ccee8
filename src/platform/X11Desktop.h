#pragma once
// What the X11 window system tells beyond what Qt does. Every function answers
// sensibly on other platforms (Wayland, offscreen) without touching X.
namespace X11Desktop {

// Whether the desktop blends translucent windows. Without a compositing manager
// the transparent parts of a window show black, so a floating window with soft
// edges draws an opaque shape instead. True off X11; on X11, true while a
// compositing manager owns the screen's _NET_WM_CM_S<n> selection.
bool compositingActive();

} // namespace X11Desktop
