#pragma once
// Opens a link taken from text the user did not write (an answer, a note): only
// web addresses with a host are handed to the desktop, never files, scripts or
// custom schemes.
#include <QUrl>

class DesktopIntegration;

namespace WebLinkOpener {
// True for an http or https address with a host.
bool isOpenable(const QUrl& url);
// Opens `url` through the desktop when it is openable; false when refused or failed.
bool open(DesktopIntegration& desktop, const QUrl& url);
} // namespace WebLinkOpener
