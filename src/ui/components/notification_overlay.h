#pragma once
// The in-app notification cards in the bottom-right corner of the window: at most three, the
// newest lowest, each closing itself 5 s after it appeared or the pointer left it, and opening its
// conversation when clicked. The overlay keeps no list of its own: it draws the cards of the
// notification holder handed to `setCards`, and every removal goes back through
// `dismissCardRequested`.

#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>

#include <qcoro/qcorotask.h>
#include <vector>

#include "app/providers/events/system_notification_notifier.h"

class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace tarvex {

class AnimationController;
class TarvexAvatar;
class TarvexPressable;

class NotificationCardView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 320;
    static constexpr int kMaxHeight = 260;
    static constexpr int kEnterMs = 250;
    static constexpr int kExitMs = 200;

    NotificationCardView(NotificationCard card, int dismissMs, QWidget* parent);

    const NotificationCard& card() const { return _card; }
    void setCard(NotificationCard card);
    bool isHovered() const { return _hovered; }
    bool dismissTimerRunning() const { return _timer.isActive(); }
    bool isClosing() const { return _closing; }
    double opacity() const;
    double slide() const;  // 0 in place, 1 one card width to the right
    TarvexPressable* closeButton() const { return _close; }
    // Fades out and slides right, then asks for the card's removal.
    void dismiss();

    QSize sizeHint() const override;

  signals:
    void activated();
    void dismissRequested();
    void moved();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void startDismissTimer();
    double bodyTop() const;

    NotificationCard _card;
    int _dismissMs;
    AnimationController* _controller;
    QGraphicsOpacityEffect* _fade;
    QTimer _timer;
    bool _hovered = false;
    bool _closing = false;
    TarvexAvatar* _avatar;
    TarvexPressable* _close;
};

class NotificationOverlay : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kDismissMs = 5000;
    static constexpr int kGlideMs = 250;
    static constexpr int kEdge = 16;
    static constexpr int kStep = 102;

    // Opens a card's conversation; completes with false when it could not, and the card stays.
    using Opener = std::function<QCoro::Task<bool>(NotificationCard card)>;

    // Lies over `parent` and follows its size.
    explicit NotificationOverlay(QWidget* parent);

    void setCards(const std::vector<NotificationCard>& cards);
    void setOpener(Opener opener) { _opener = std::move(opener); }
    // While suppressed (the phone layout announces in its own banner) no card is on screen.
    void setSuppressed(bool suppressed);
    bool isSuppressed() const { return _suppressed; }
    // How long a card stays; tests shorten it.
    void setDismissDelay(int ms) { _dismissMs = ms; }
    // The cards rest above `below` (a bar along the overlay's bottom edge, such as the dock) while
    // it shows, so they never cover its buttons.
    void setKeepAbove(QWidget* below);

    // A conversation opened by any path: its card goes on the next turn of the event loop.
    void selectedPeerChanged(const std::optional<QString>& peerId);
    void selectedChannelChanged(const std::optional<QString>& serverId,
                                const std::optional<QString>& channelId);

    NotificationCardView* cardView(const QString& id) const;
    QStringList shownIds() const;
    // Where card `index` of `count` rests, in overlay coordinates.
    QPoint restingPlace(int index, int count, int cardHeight) const;

  signals:
    void dismissCardRequested(const QString& cardId);
    void cardActivated(const NotificationCard& card);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void relayout(bool glide);
    void placeCard(NotificationCardView* view);
    void updateMask();
    QCoro::Task<void> open(NotificationCard card);

    std::vector<NotificationCard> _cards;
    std::map<QString, NotificationCardView*> _views;
    std::map<NotificationCardView*, QPointF> _slots;  // current glide position of each card
    std::map<NotificationCardView*, QVariantAnimation*> _glides;
    Opener _opener;
    int _dismissMs = kDismissMs;
    bool _suppressed = false;
    QPointer<QWidget> _keepAbove;
};

}  // namespace tarvex
