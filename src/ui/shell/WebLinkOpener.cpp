/*
 * Passes a URL to the desktop only when it is valid, has a host and uses http or https, and
 * otherwise returns false.
 */
#include "WebLinkOpener.h"

#include "AppInterfaces.h"

bool WebLinkOpener::isOpenable(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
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
