#pragma once
// What the views ask of the window system beyond what Qt tells them. Each answer
// is sensible off X11 (Wayland, offscreen) too.
namespace DesktopSession {

// Whether the desktop blends translucent windows; without it their transparent
// parts show black.
bool compositingActive();

// Whether a tray of the older X11 embedding protocol runs on this display.
bool embeddingTrayPresent();

} // namespace DesktopSession
