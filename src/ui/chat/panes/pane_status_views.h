#pragma once
// The channel header's status views: the connection badge of the server, followed, once other
// members are reachable, by the message-sync state with its retry and the vault activity; and
// the "NSFW" badge. They take plain values; the channel pane binds them to the holders.

#include <QWidget>
#include <functional>
#include <optional>

#include "ui/chat/pane_status_rules.h"

class QLabel;
class QVariantAnimation;

namespace tarvex {

class ConnectionProgress;
class StatusDot;

struct ChannelStatusState {
    bool connected = false;
    bool membersLoaded = false;
    bool membersFailed = false;
    bool otherMemberOnline = false;
    bool customRelay = false;
    ServerSyncStatus sync = ServerSyncStatus::idle;
    std::optional<SyncProgress> progress;
    int memberCount = 0;
    QStringList uploadPhases;
    int downloads = 0;
    bool operator==(const ChannelStatusState&) const = default;
};

// A refresh glyph that turns once every 1500 ms while it is shown (a hidden one costs no
// frames); it stands still when motion was reduced at its creation.
class SpinningRefreshIcon : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kTurnMs = 1500;
    SpinningRefreshIcon(const QColor& color, bool reduceMotion, QWidget* parent = nullptr);
    void setColor(const QColor& color);
    bool isTurning() const;
    QSize sizeHint() const override { return {10, 10}; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

  private:
    QColor _color;
    QVariantAnimation* _turn;
    bool _reduceMotion;
};

class SyncIndicator : public QWidget {
    Q_OBJECT
  public:
    SyncIndicator(bool reduceMotion, QWidget* parent = nullptr);
    void setLook(const std::optional<SyncIndicatorLook>& look);
    QString text() const;
    QWidget* retryButton() const { return _retry; }
    // The retry button: at most one request per 3 seconds.
    void retry();

  signals:
    void retryRequested();

  private:
    SpinningRefreshIcon* _spinner;
    StatusDot* _dot;
    QLabel* _label;
    QWidget* _retry;
    SyncRetryGate _gate;
};

class ChannelConnectionStatus : public QWidget {
    Q_OBJECT
  public:
    ChannelConnectionStatus(const QString& serverId, bool reduceMotion, QWidget* parent = nullptr);
    void setState(const ChannelStatusState& state);
    ConnectionProgress* badge() const { return _badge; }
    SyncIndicator* syncIndicator() const { return _sync; }
    QWidget* vaultIndicator() const { return _vault; }

  signals:
    void retryRequested();

  private:
    ConnectionProgress* _badge;
    SyncIndicator* _sync;
    QWidget* _vault;
    ChannelStatusState _state;
};

class NsfwBadge : public QWidget {
    Q_OBJECT
  public:
    explicit NsfwBadge(QWidget* parent = nullptr);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;
};

}  // namespace tarvex
