#include "WebLinkOpener.h"

#include "DesktopIntegration.h"

bool WebLinkOpener::isOpenable(const QUrl& url)
{
    // A link with user information ("http://example.com@evil.example/") reads as one
    // site and leads to another: not opened.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool WebLinkOpener::open(DesktopIntegration& desktop, const QUrl& url)
{
    if (!isOpenable(url))
        return false;
    return desktop.openUrl(url);
}
