#pragma once
// The application's own links ("tarvex://") that the application opens itself, a link clicked in
// a message for one, go to the deep-link service like a link handed over from outside: invites
// are confirmed there before anything is joined.

#include <QObject>
#include <QUrl>

namespace tarvex {

class DeepLinkService;

class AppLinkOpener : public QObject {
    Q_OBJECT
  public:
    AppLinkOpener(DeepLinkService& service, QObject* parent);
    ~AppLinkOpener() override;
    Q_INVOKABLE void open(const QUrl& url);

  private:
    DeepLinkService& _service;
};

}  // namespace tarvex
