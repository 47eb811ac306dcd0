#pragma once
// Catches the https addresses (or those of another scheme, such as "file") a view asks the desktop
// to open, for as long as it lives. A target that includes it lists it among its sources (it needs
// the meta-object compiler).

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QUrl>

namespace tarvex::testing_support {

class UrlSink : public QObject {
    Q_OBJECT
  public:
    explicit UrlSink(QString scheme = QStringLiteral("https")) : _scheme(std::move(scheme)) {
        QDesktopServices::setUrlHandler(_scheme, this, "open");
    }
    ~UrlSink() override { QDesktopServices::unsetUrlHandler(_scheme); }
    QList<QUrl> opened;
  public slots:
    void open(const QUrl& url) { opened.append(url); }

  private:
    QString _scheme;
};

}  // namespace tarvex::testing_support
