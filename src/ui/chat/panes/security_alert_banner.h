#pragma once
// The strip under a direct conversation's header that warns about a contact's new or re-keyed
// devices the user has not acknowledged, with "Verify" and "Dismiss". Without open alerts it
// takes no room.

#include <QWidget>
#include <vector>

class QLabel;

namespace tarvex {

class AppState;
struct SecurityAlert;

// The banner's text for `name` and their open alerts; `serious` when one is a new device.
QString securityAlertMessage(const QString& name, const std::vector<SecurityAlert>& alerts,
                             bool* serious = nullptr);

class SecurityAlertBanner : public QWidget {
    Q_OBJECT
  public:
    SecurityAlertBanner(AppState& state, QString peerId, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void refresh();

    AppState& _state;
    QString _peerId;
    QLabel* _text;
    bool _serious = false;
};

}  // namespace tarvex
