#pragma once
// The banner over an open conversation page that announces a message of another conversation:
// the newest notification card at most 10 s old (`pickInChatBanner`), its title and last three
// lines and a 5 s countdown ring. It slides down under the header, away when the ring runs out,
// when flung upwards or when tapped; a tap opens the card's conversation, which then replaces the
// conversation page. While its page is open it also clears the cards of that conversation and
// the stale ones from the holder.

#include <QElapsedTimer>
#include <QPointF>
#include <QWidget>
#include <functional>
#include <optional>
#include "app/providers/events/system_notification_notifier.h"
#include "ui/routes/screen_route.h"

class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace tarvex {

class AppState;

class MobileInChatBanner : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kCountdownMs = 5000;
    static constexpr int kInMs = 280;
    static constexpr int kOutMs = 180;
    using Opener = std::function<void(const NotificationCard&)>;

    // Over `page`, `top` from its top; `open` is the page's conversation.
    MobileInChatBanner(AppState& state, ConversationKey open, Opener opener, int top, QWidget* page);
    ~MobileInChatBanner() override;

    const std::optional<NotificationCard>& shownCard() const { return _shown; }
    double presence() const { return _presenceValue; }
    double countdown() const { return _countdownValue; }
    int secondsLeft() const;
    QStringList shownLines() const;
    void tap();
    void dismiss();

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void sync();
    void present(const NotificationCard& card);
    void restartCountdown();
    void place();
    void gone();

    AppState& _state;
    ConversationKey _open;
    Opener _opener;
    int _top;
    std::optional<NotificationCard> _shown;
    std::size_t _shownLines = 0;
    QVariantAnimation* _presence;
    QVariantAnimation* _countdown;
    QGraphicsOpacityEffect* _fade;
    double _presenceValue = 0;
    double _countdownValue = 0;
    bool _leaving = false;
    bool _syncQueued = false;
    QPointF _pressAt;
    QElapsedTimer _pressClock;
};

}  // namespace tarvex
