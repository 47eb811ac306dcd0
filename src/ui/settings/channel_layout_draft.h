#pragma once
// The channel layout as a layout editor holds it: its own copy of the stored layout and the one
// being edited, which are compared by content (moving an item away and back leaves no unsaved
// edit). The desktop's Channels tab and the phone's layout editor both edit through it, and store
// a layout and change channels through the functions below it.

#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

#include "app/models/layout_item.h"
#include "app/providers/base/future_notifier.h"
#include "app/providers/servers/channel_list_notifier.h"

class QWidget;

namespace tarvex {

class AppState;

class ChannelLayoutDraft {
  public:
    // The effective layout as loaded (or stored): nothing is left to save.
    void load(QList<LayoutItem> layout);
    bool loaded() const { return _loaded; }
    const QList<LayoutItem>& items() const { return _working; }
    const QList<LayoutItem>& saved() const { return _saved; }
    bool dirty() const { return _working != _saved; }

    // Moves the item at `from` to `to`, counted in the list without it; false when nothing moves.
    bool move(int from, int to);
    void append(const LayoutItem& item);
    // A new name for the category at `index`; a blank one, or its own, changes nothing (false).
    bool renameCategory(int index, const QString& name);
    void removeAt(int index);
    // The edited layout becomes the stored one again.
    void discard();
    // The edited layout was stored.
    void markSaved();
    // Takes a removed channel out; the remaining edits count as stored with the removal.
    void removeChannel(const QString& channelId);
    // Channels made or removed (here or elsewhere) join or leave both the stored and the edited
    // layout, so unsaved edits stay unsaved and a new channel shows at once; nothing changes while
    // `channels` is empty (not read yet). True when the stored layout changed.
    bool followChannels(const ChannelMap& channels);
    // A layout read again from the core: with no unsaved edit it is taken as it is; otherwise it
    // becomes the stored layout and the edits stay on the edited one, both with `channels`.
    void reload(const QList<LayoutItem>& stored, const ChannelMap& channels);

  private:
    QList<LayoutItem> _working;
    QList<LayoutItem> _saved;
    bool _loaded = false;
};

// The channels a layout editor shows: the selected server's from the channel list holder (which
// follows every event and takes optimistic changes), another's from `watched` (read from the core).
ChannelMap layoutEditorChannels(AppState& state, const QString& serverId,
                                const FutureNotifier<ChannelMap>& watched);

// A layout row's channel: its record, or one named by its id while `channels` has none.
ChannelInfo layoutChannelInfo(const ChannelMap& channels, const QString& channelId);

// The private channels right after the category at `index` (up to the next category or break),
// which the category's "Access" applies to.
QStringList categoryPrivateChannels(const QList<LayoutItem>& layout, int index, const ChannelMap& channels);

// The server's stored layout (a text that cannot be read gives an empty one), null when the core
// cannot give it. Editors show it through `effectiveLayoutFrom` with the channels they hold once
// it has come, so channels that arrived meanwhile are not lost.
QCoro::Task<std::optional<QList<LayoutItem>>> loadStoredLayout(QString serverId);
// Stores `layout` without waiting: through the channel layout holder for the selected server (so
// its sidebar follows at once), else straight to the core.
void storeChannelLayout(AppState& state, const QString& serverId, const QList<LayoutItem>& layout);

// "New channel": asks for a text or voice channel's name and creates it; `created` runs once the
// core has, while `context` lives.
void askNewChannel(QWidget* context, const QString& serverId, std::function<void()> created = {});
// Reads the server's channels again (the editors' copy, and the selected server's list), as after
// a channel was made here: the core's event about it may come later.
void refreshServerChannels(AppState& state, const QString& serverId);
// Renames a channel; false, with a toast over `context`, when the core refuses.
QCoro::Task<bool> renameChannelFlow(QPointer<QWidget> context, QString serverId, QString channelId,
                                    QString name);
// Deletes a channel; false, with a toast, when the core refuses.
QCoro::Task<bool> deleteChannelFlow(QPointer<QWidget> context, QString serverId, QString channelId,
                                    QString name);

}  // namespace tarvex
