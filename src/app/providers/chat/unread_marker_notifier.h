#pragma once
// Where the divider before the new messages goes: for each conversation on screen, the read
// position it had when it was first marked read during this viewing. The unread holder moves the
// read position on at once; this one keeps the first one until the conversation leaves the
// screen: the main pane, or the split view's right pane. Value: marker key -> message id, empty
// when the conversation had never been read.

#include <QString>
#include <map>
#include <optional>
#include <set>

#include "app/providers/base/preference_notifier.h"
#include "app/providers/base/state_holder.h"

namespace tarvex {

class SplitViewNotifier;

class UnreadMarkerNotifier : public StateNotifier<std::map<QString, QString>> {
    Q_OBJECT
  public:
    using Selection = SettableValue<std::optional<QString>>;
    UnreadMarkerNotifier(Selection& selectedPeer, Selection& selectedServer, Selection& selectedChannel,
                         SplitViewNotifier& splitView, QObject* parent = nullptr);

    static QString dmMarkerKey(const QString& peerId) { return "dm:" + peerId; }
    static QString channelMarkerKey(const QString& serverId, const QString& channelId) {
        return "ch:" + serverId + ":" + channelId;
    }

    // A conversation was marked read; `previous` is its read position before the mark.
    void noteSeen(const QString& key, const std::optional<QString>& previous);

  private:
    bool onScreen(const QString& key) const;
    std::optional<QString> mainChannelKey() const;
    void leave(const QString& key);
    void onChannelSelection();
    void onSplitView();
    std::optional<QString> rightPeer() const;
    std::optional<QString> rightChannelKey() const;

    Selection& _selectedPeer;
    Selection& _selectedServer;
    Selection& _selectedChannel;
    SplitViewNotifier& _splitView;
    std::set<QString> _held;
    std::optional<QString> _peerShown;
    std::optional<QString> _channelShown;
    std::optional<QString> _rightPeerShown;
    std::optional<QString> _rightChannelShown;
};

}  // namespace tarvex
