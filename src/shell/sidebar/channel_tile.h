#pragma once
// The rows of the channel sidebar's server content: a text channel tile with its badge and
// selection, a voice channel tile with its participants, and a category header.

#include <QWidget>
#include <functional>
#include <QList>
#include <QPointer>
#include <optional>
#include "ui/common/sidebar/channel_sidebar_state.h"

class QGraphicsOpacityEffect;

namespace tarvex {

class AnimationController;
class SpeakingBorder;
class TarvexAvatar;
class ValueTransition;

// The sweep of light over a selected navigation row, in the rounded box the row's selection fills.
void addSelectionShimmer(QWidget* tile, std::function<QRect(QSize)> placement);

class ChannelTile : public QWidget {
    Q_OBJECT
  public:
    ChannelTile(const ChannelInfo& channel, ChannelCounts counts, bool selected, QWidget* parent = nullptr);
    std::optional<QString> badge() const;
    bool isSelected() const { return _selected; }
    // Primary colour and semi-bold when selected or unread.
    bool isEmphasised() const;
    QSize sizeHint() const override { return {200, 36}; }

  signals:
    void clicked(const QString& channelId);
    void menuRequested(const QString& channelId, QPoint globalPos);

  protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    ChannelInfo _channel;
    ChannelCounts _counts;
    bool _selected;
    bool _hovered = false;
};

// One participant under a voice channel: the avatar in its speaking outline, the name and the
// marks. The row fades in when it is made and out once the participant has left; only the
// outline animates on a speaking change, and nothing runs while nobody's speaking changes. The
// outline's glow is wider than the row is tall: under a tile the outline is the tile's child.
class VoiceParticipantRow : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kFadeMs = 180;
    static constexpr int kSpeakingFadeMs = 200;

    VoiceParticipantRow(const VoiceParticipant& participant, QWidget* parent = nullptr);
    ~VoiceParticipantRow() override;
    const VoiceParticipant& participant() const { return _participant; }
    // The same participant's new state: the marks repaint, the outline fades to the speaking flag.
    void setParticipant(const VoiceParticipant& participant);
    // The marks drawn after the name, in order.
    QStringList marks() const;
    // Fades out, then says `exitDone`; a row that stops leaving fades back in from where it stands.
    void setLeaving(bool leaving);
    bool isLeaving() const { return _leaving; }
    double opacity() const;
    // The speaking outline's eased strength, 0 to 1.
    double speakingStrength() const;
    bool isAnimating() const;
    QSize sizeHint() const override { return {180, 26}; }

  signals:
    void menuRequested(const QString& peerId, QPoint globalPos);
    void exitDone(const QString& peerId);

  protected:
    void paintEvent(QPaintEvent*) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void applyOpacity(double value);
    void placeOutline();

    VoiceParticipant _participant;
    TarvexAvatar* _avatar;
    // Deleted with the row; a guard, as the tile may delete its children in either order.
    QPointer<SpeakingBorder> _outline;
    AnimationController* _fade;
    QGraphicsOpacityEffect* _effect = nullptr;
    QGraphicsOpacityEffect* _outlineEffect = nullptr;
    bool _leaving = false;
};

// A voice channel's row and, under it, its participants. The tile outlives the sidebar's
// rebuilds (the sidebar hands the same tile its channel's new state), so arrivals fade in,
// departures fade out and the column's height follows over 250 ms.
class VoiceChannelTile : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kHeightMs = 250;

    VoiceChannelTile(const ChannelInfo& channel, bool joined, const QList<VoiceParticipant>& participants,
                     QWidget* parent = nullptr);
    bool isJoined() const { return _joined; }
    const QString& channelId() const { return _channel.channelId; }
    void setChannel(const ChannelInfo& channel, bool joined);
    // The current participants in order; those gone stay listed after them until faded out.
    void setParticipants(const QList<VoiceParticipant>& participants);
    // Every row shown, current ones first, then those fading out.
    QList<VoiceParticipantRow*> participantRows() const { return _rows; }
    // The height the column is growing or shrinking to.
    int targetHeight() const;
    QSize sizeHint() const override;

  signals:
    // Joined tiles open the stage; others ask to join.
    void openRequested(const QString& channelId);
    void joinRequested(const QString& channelId);
    void menuRequested(const QString& channelId, QPoint globalPos);
    void participantMenuRequested(const QString& peerId, QPoint globalPos);

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    VoiceParticipantRow* addRow(const VoiceParticipant& participant);
    void removeRow(const QString& peerId);
    void placeRows();
    void followHeight();

    ChannelInfo _channel;
    bool _joined = false;
    QWidget* _shimmer = nullptr;
    QList<VoiceParticipantRow*> _rows;
    ValueTransition* _height;
};

class CategoryHeader : public QWidget {
    Q_OBJECT
  public:
    CategoryHeader(const QString& name, int index, QWidget* parent = nullptr);
    bool isCollapsed() const;
    QSize sizeHint() const override { return {200, 28}; }

  signals:
    void toggled();
    void menuRequested(const QString& name, int index, QPoint globalPos);

  protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    QString _name;
    int _index;
};

}  // namespace tarvex
