/*
 * Hands `tarvex` links opened through Qt to the deep-link service while this object lives.
 */
#include "shell/app_link_opener.h"

#include <QDesktopServices>

#include "app/services/deep_link_service.h"

namespace tarvex {

AppLinkOpener::AppLinkOpener(DeepLinkService& service, QObject* parent) : QObject(parent), _service(service) {
    // Qt calls `open` by name, so it must stay invokable with one QUrl.
    QDesktopServices::setUrlHandler(QStringLiteral("tarvex"), this, "open");
}

AppLinkOpener::~AppLinkOpener() {
    QDesktopServices::unsetUrlHandler(QStringLiteral("tarvex"));
}

void AppLinkOpener::open(const QUrl& url) {
    _service.onUri(url.toString());
}

}  // namespace tarvex

#include "moc_app_link_opener.cpp"
