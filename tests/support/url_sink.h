#pragma once
// Catches the https addresses a view asks the desktop to open, for as long as it lives. A target
// that includes it lists it among its sources (it needs the meta-object compiler).

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QUrl>

namespace tarvex::testing_support {

class UrlSink : public QObject {
    Q_OBJECT
  public:
    UrlSink() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    ~UrlSink() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    QList<QUrl> opened;
  public slots:
    void open(const QUrl& url) { opened.append(url); }
};

}  // namespace tarvex::testing_support
