#pragma once
// The rows of the channel sidebar's server content: a text channel tile with its badge and
// selection, a voice channel tile with its participants, and a category header.

#include <QWidget>
#include <functional>
#include <optional>
#include "shell/sidebar/channel_sidebar_state.h"

namespace tarvex {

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

class VoiceParticipantRow : public QWidget {
    Q_OBJECT
  public:
    VoiceParticipantRow(const VoiceParticipant& participant, QWidget* parent = nullptr);
    const VoiceParticipant& participant() const { return _participant; }
    // The marks drawn after the name, in order.
    QStringList marks() const;
    QSize sizeHint() const override { return {180, 26}; }

  signals:
    void menuRequested(const QString& peerId, QPoint globalPos);

  protected:
    void paintEvent(QPaintEvent*) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    VoiceParticipant _participant;
};

class VoiceChannelTile : public QWidget {
    Q_OBJECT
  public:
    VoiceChannelTile(const ChannelInfo& channel, bool joined, const QList<VoiceParticipant>& participants,
                     QWidget* parent = nullptr);
    bool isJoined() const { return _joined; }
    QList<VoiceParticipantRow*> participantRows() const;

  signals:
    // Joined tiles open the stage; others ask to join.
    void openRequested(const QString& channelId);
    void joinRequested(const QString& channelId);
    void menuRequested(const QString& channelId, QPoint globalPos);
    void participantMenuRequested(const QString& peerId, QPoint globalPos);

  protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    ChannelInfo _channel;
    bool _joined;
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
