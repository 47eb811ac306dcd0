#pragma once
// The changes of one channel's access and modes that a layout editor's rows make: who may see and
// who may post (by tier, or by a gate of access labels), slow mode, media-only and public. Each is
// shown at once through the channel list holder and put back, with "Could not update channel",
// when the core refuses it. The desktop's Channels tab and the phone's layout editor both use it,
// with the chip texts and the choice menus below.

#include <QObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "app/providers/servers/channel_list_notifier.h"
#include "app/providers/servers/server_families.h"

class QWidget;

namespace tarvex {

class AppState;

// The slow-mode intervals offered, in seconds (0 is off).
inline constexpr int kSlowModeChoices[] = {0, 5, 10, 30, 60, 300, 900, 3600};

// A chip's text: the one label's name ("1 label" when unknown), "N labels", else the tier as
// "Mod+", "Admin+" or "All".
QString accessChipText(const QString& tier, const QStringList& gate, const LabelList& labels);
// A tier above "everyone", or a label gate, restricts who may see or post.
bool restrictedAccess(const QString& tier, const QStringList& gate);

class ChannelAccessActions : public QObject {
  public:
    // Lives as a child of `context`, over which its menus, dialogs and toasts show.
    ChannelAccessActions(AppState& state, QString serverId, QWidget* context);

    void togglePublic(const ChannelInfo& info);
    void toggleMediaOnly(const ChannelInfo& info);
    void setSlowMode(const ChannelInfo& info, int secs);
    // A tier; leaving a label gate asks first.
    void setTier(const ChannelInfo& info, bool visibility, const QString& tier);
    // The label picker, then the chosen gate (the tier becomes "admin" while labels gate it).
    void editGate(const ChannelInfo& info, bool visibility);
    // The menus under a chip: the tiers and "Custom…", and the slow-mode intervals.
    void showTierMenu(QWidget* anchor, const ChannelInfo& info, bool visibility);
    void showSlowModeMenu(QWidget* anchor, const ChannelInfo& info);

  private:
    void commit(const QString& channelId, ChannelInfo::Changes next, ChannelInfo::Changes old,
                QCoro::Task<wire::Unit> call);
    QCoro::Task<void> awaitCommit(QString channelId, ChannelInfo::Changes old, QCoro::Task<wire::Unit> call);

    AppState& _state;
    QString _serverId;
    QWidget* _context;
};

}  // namespace tarvex
