/*
 * Checks that an address has an http or https scheme and a host, then hands the same trimmed,
 * strictly parsed URL to the desktop.
 */
#include "ui/common/web_link.h"
#include "tarvex/log_area.h"

#include <QDebug>
#include <QDesktopServices>
#include <QUrl>

namespace tarvex {

bool isWebLink(const QString& address) {
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    // A bare word parses as a relative URL and stops here.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QStringLiteral("http") || scheme == QStringLiteral("https");
}

bool openWebLink(const QString& address) {
    if (!isWebLink(address)) {
        logs::app.warning() << "Refused to open a link that is not http or https";
        return false;
    }
    return QDesktopServices::openUrl(QUrl(address.trimmed(), QUrl::StrictMode));
}

}  // namespace tarvex
