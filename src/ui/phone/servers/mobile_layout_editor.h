#pragma once
// The channel layout editor of the phone's server settings page, inline under "Channels" for a
// member with Manage Channels: "Channel", "Category" and "Break" over the rows of the layout
// (each dragged by its handle), "Discard" and "Save layout" while there are unsaved edits. Order,
// categories and breaks wait for "Save layout"; creating, renaming and deleting a channel, and a
// text channel's access, posting, slow-mode, media-only and public controls, go to the core at
// once. The editing rules and the channel changes are the desktop Channels tab's.

#include <QWidget>
#include <memory>
#include <qcoro/qcorotask.h>

#include "app/models/server_info.h"
#include "app/providers/servers/server_families.h"
#include "ui/settings/channel_layout_draft.h"

class QHBoxLayout;
class QVBoxLayout;

namespace tarvex {

class AppState;
class ChannelAccessActions;
template <typename T>
class FutureNotifier;

class MobileLayoutEditor : public QWidget {
  public:
    MobileLayoutEditor(AppState& state, const QString& serverId, QWidget* parent = nullptr);

    const ChannelLayoutDraft& draft() const { return _draft; }
    // What a drop of row `from` on row `to` does.
    void moveItem(int from, int to);
    // Loads the layout and the channels again, dropping unsaved edits.
    void reload();

  private:
    ChannelMap channels() const;
    QCoro::Task<void> load();
    void followChannels();
    void rebuild();
    QWidget* categoryRow(int index, const QString& name);
    QWidget* separatorRow(int index);
    QWidget* channelRow(int index, const QString& channelId);
    QWidget* accessLines(const ChannelInfo& info);
    void askCategory();
    void renameCategory(int index, const QString& name);
    void renameChannel(const ChannelInfo& info);
    void deleteChannel(const ChannelInfo& info);
    QCoro::Task<void> removeChannel(ChannelInfo info);
    void save();

    AppState& _state;
    QString _serverId;
    ChannelLayoutDraft _draft;
    ChannelAccessActions* _access;
    std::shared_ptr<FutureNotifier<ChannelMap>> _serverChannels;
    std::shared_ptr<FutureNotifier<LabelList>> _labels;
    QVBoxLayout* _column;
    // What the rows show: a change of anything else (a refresh that brings the same channels)
    // leaves them, and an open chip menu, in place.
    struct Shown {
        bool loaded = false;
        QList<LayoutItem> items;
        QList<LayoutItem> saved;
        ChannelMap channels;
        LabelList labels;
        bool operator==(const Shown&) const = default;
    };
    std::optional<Shown> _shown;
    std::optional<ServerInfo> _serverRecord;  // the server's entry at the last load
    int _loads = 0;
};

}  // namespace tarvex
