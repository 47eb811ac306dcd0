/*
 * Changes a channel's visibility, posting, public, media-only and slow-mode settings. Each action
 * builds two sets of changes, the new values and the ones they replace, and hands them with the
 * API call to commit, which updates the local channel list and leaves the waiting to a detached
 * task. Access is either a tier or a gate of labels: picking a tier clears the labels, and picking
 * labels sets the tier to "admin". The old values come from the ChannelInfo passed in, a snapshot
 * that the menus keep while they are open.
 */
#include "channel_access_actions.h"

#include <QPointer>

#include "admin_parts.h"
#include "app/detached_task.h"
#include "app/models/moderation_text.h"
#include "app/models/qt_text.h"
#include "app/providers/app_state.h"
#include "bridge/api/crdt.h"
#include "channel_access_dialogs.h"
#include "tarvex/log_area.h"
#include "ui/components/overlay_anchor.h"
#include "ui/components/tarvex_menu.h"
#include "ui/components/tarvex_toast.h"

namespace tarvex {

namespace {

QString tierChipText(const QString& tier) {
    if (tier == QLatin1String("moderator")) return QStringLiteral("Mod+");
    if (tier == QLatin1String("admin")) return QStringLiteral("Admin+");
    return QStringLiteral("All");
}

// Differs from tierChipText only in the fallback: the question in setTier says "Everyone" where
// the chip says "All".
QString tierConfirmName(const QString& tier) {
    if (tier == QLatin1String("moderator")) return QStringLiteral("Mod+");
    if (tier == QLatin1String("admin")) return QStringLiteral("Admin+");
    return QStringLiteral("Everyone");
}

}  // namespace

// The gate wins over the tier. Without labels, "moderator" gives "Mod+"; three labels give "3
// labels" with no lookup; a single label shows its name, or "1 label" when its id is not in
// `labels`.
QString accessChipText(const QString& tier, const QStringList& gate, const LabelList& labels) {
    if (gate.isEmpty()) return tierChipText(tier);
    if (gate.size() != 1) return QString::number(gate.size()) + QStringLiteral(" labels");
    for (const auto& l : labels)
        if (QString::fromStdString(l.labelId) == gate.first()) return QString::fromStdString(l.name);
    return QStringLiteral("1 label");
}

// Has to agree with tierChipText: a tier text other than these two counts as open, just as it
// reads "All" there.
bool restrictedAccess(const QString& tier, const QStringList& gate) {
    return !gate.isEmpty() || tier == QLatin1String("moderator") || tier == QLatin1String("admin");
}

// The context is also the QObject parent, so this object is destroyed with it; the callbacks that
// run later therefore hold a QPointer to it.
ChannelAccessActions::ChannelAccessActions(AppState& state, QString serverId, QWidget* context)
    : QObject(context), _state(state), _serverId(std::move(serverId)), _context(context) {}

void ChannelAccessActions::togglePublic(const ChannelInfo& info) {
    ChannelInfo::Changes next, old;
    next.isPublic = !info.isPublic;
    old.isPublic = info.isPublic;
    commit(info.channelId, next, old, api::setChannelPublic(s(_serverId), s(info.channelId), !info.isPublic));
}

void ChannelAccessActions::toggleMediaOnly(const ChannelInfo& info) {
    ChannelInfo::Changes next, old;
    next.mediaOnly = !info.mediaOnly;
    old.mediaOnly = info.mediaOnly;
    commit(info.channelId, next, old,
           api::setChannelMediaOnly(s(_serverId), s(info.channelId), !info.mediaOnly));
}

void ChannelAccessActions::setSlowMode(const ChannelInfo& info, int secs) {
    ChannelInfo::Changes next, old;
    next.slowModeSecs = secs;
    old.slowModeSecs = info.slowModeSecs;
    // The cast needs secs to be zero or more: -1 would be sent as 4294967295.
    commit(info.channelId, next, old,
           api::setChannelSlowMode(s(_serverId), s(info.channelId), std::uint32_t(secs)));
}

// Shows `next` at once; the core's refusal puts `old` back.
void ChannelAccessActions::commit(const QString& channelId, ChannelInfo::Changes next,
                                  ChannelInfo::Changes old, QCoro::Task<wire::Unit> call) {
    _state.channelListProvider().updateChannel(channelId,
                                               [next](const ChannelInfo& c) { return c.copyWith(next); });
    startDetached(awaitCommit(channelId, old, std::move(call)));
}

// Takes its arguments by value, because references to the caller's locals could dangle once the
// coroutine is suspended.
QCoro::Task<void> ChannelAccessActions::awaitCommit(QString channelId, ChannelInfo::Changes old,
                                                    QCoro::Task<wire::Unit> call) {
    // What is needed after the await is copied out first, since this object may be destroyed while
    // the call runs and its members must not be read then. The guarded widget only costs the toast
    // when it is gone, but the AppState is a plain pointer and has to outlive the call.
    QPointer<QWidget> context(_context);
    AppState* s = &_state;
    const QString serverId = _serverId;
    try {
        co_await call;
        s->serverChannelsProvider().invalidate(serverId);
    } catch (const std::exception& e) {
        logs::admin.warning() << "Channel change refused: " + QString::fromUtf8(e.what());
        s->serverChannelsProvider().invalidate(serverId);
        // `old` names only the fields this action changed, so the channel's other fields keep the
        // values they have by now.
        s->channelListProvider().updateChannel(channelId,
                                               [old](const ChannelInfo& c) { return c.copyWith(old); });
        adminToast(context, QStringLiteral("Could not update channel"), TarvexToastType::error);
    }
}

void ChannelAccessActions::setTier(const ChannelInfo& info, bool visibility, const QString& tier) {
    const QStringList gate = visibility ? info.visibilityLabels : info.postingLabels;
    // May run much later, from the confirm dialog, so it holds copies of its arguments and checks
    // that this object still exists.
    auto apply = [self = QPointer<ChannelAccessActions>(this), info, visibility, tier] {
        if (!self) return;
        ChannelInfo::Changes next, old;
        if (visibility) {
            // Tier and labels change together. With visibility "admin" and labels [a, b], choosing
            // "moderator" shows "moderator" without labels, and a refusal brings back both "admin"
            // and [a, b].
            next.visibility = tier;
            next.visibilityLabels = QStringList();
            old.visibility = info.visibility;
            old.visibilityLabels = info.visibilityLabels;
        } else {
            next.posting = tier;
            next.postingLabels = QStringList();
            old.posting = info.posting;
            old.postingLabels = info.postingLabels;
        }
        const std::string server = s(self->_serverId), channel = s(info.channelId);
        self->commit(info.channelId, next, old,
                     visibility ? api::setChannelVisibility(server, channel, s(tier))
                                : api::setChannelPosting(server, channel, s(tier)));
    };
    // Without labels the switch discards nothing, so it is made without a question.
    if (gate.isEmpty()) {
        apply();
        return;
    }
    adminConfirm(_context, QStringLiteral("Remove label requirement?"),
                 QStringLiteral("#") + info.name + QStringLiteral(" will use tier-based access (") +
                     tierConfirmName(tier) + QStringLiteral(") instead of its access labels."),
                 QStringLiteral("Remove"), false, apply);
}

void ChannelAccessActions::editGate(const ChannelInfo& info, bool visibility) {
    const QStringList current = visibility ? info.visibilityLabels : info.postingLabels;
    showAccessLabelPicker(_context, _state, current, _serverId,
                          visibility ? QStringLiteral("Custom visibility") : QStringLiteral("Custom posting"),
                          [self = QPointer<ChannelAccessActions>(this), info, visibility,
                           current](std::optional<QStringList> chosen) {
                              // No value changes nothing, while an empty list is a real choice
                              // that removes the gate.
                              if (!chosen || !self) return;
                              ChannelInfo::Changes next, old;
                              const QString tier = visibility ? info.visibility : info.posting;
                              // From "moderator", choosing [a] shows "admin" with [a], while an
                              // empty choice keeps "moderator". The tier is set only in the local
                              // list; the API call below carries just the labels.
                              const QString nextTier = chosen->isEmpty() ? tier : QStringLiteral("admin");
                              if (visibility) {
                                  next.visibilityLabels = *chosen;
                                  next.visibility = nextTier;
                                  old.visibilityLabels = current;
                                  old.visibility = tier;
                              } else {
                                  next.postingLabels = *chosen;
                                  next.posting = nextTier;
                                  old.postingLabels = current;
                                  old.posting = tier;
                              }
                              std::vector<std::string> ids;
                              for (const QString& id : *chosen) ids.push_back(s(id));
                              const std::string server = s(self->_serverId), channel = s(info.channelId);
                              wire::List<std::string> list(std::move(ids));
                              self->commit(info.channelId, next, old,
                                           visibility ? api::setChannelVisibilityLabels(server, channel, list)
                                                      : api::setChannelPostingLabels(server, channel, list));
                          });
}

void ChannelAccessActions::showTierMenu(QWidget* anchor, const ChannelInfo& info, bool visibility) {
    const QString tier = visibility ? info.visibility : info.posting;
    // With a gate only the custom entry is checked. editGate leaves the tier at "admin", so
    // without this test Admin+ would be checked as well.
    const bool gated = !(visibility ? info.visibilityLabels : info.postingLabels).isEmpty();
    QPointer<ChannelAccessActions> self(this);
    // The closures own copies of what they use, because an entry may be chosen after this function
    // has returned.
    auto entries = [self, info, visibility, tier, gated] {
        QList<TarvexMenuEntry> list;
        const std::pair<const char*, const char*> kTiers[] = {
            {"Everyone", "everyone"}, {"Mod+", "moderator"}, {"Admin+", "admin"}};
        for (const auto& [label, value] : kTiers) {
            TarvexMenuItem item;
            item.label = QString::fromLatin1(label);
            item.checked = !gated && tier == QLatin1String(value);
            const QString v = QString::fromLatin1(value);
            item.action = [self, info, visibility, v] {
                if (self) self->setTier(info, visibility, v);
            };
            list << item;
        }
        TarvexMenuItem custom;
        custom.label = QStringLiteral("Custom…");
        custom.checked = gated;
        custom.action = [self, info, visibility] {
            if (self) self->editGate(info, visibility);
        };
        list << custom;
        return list;
    };
    // The point (0, height) is the anchor's lower left corner, which places the menu by its bottom
    // edge.
    showTarvexMenu(QPointF(overlayAnchorOf(anchor, QPoint(0, anchor->height()))), entries, _context);
}

void ChannelAccessActions::showSlowModeMenu(QWidget* anchor, const ChannelInfo& info) {
    QPointer<ChannelAccessActions> self(this);
    auto entries = [self, info] {
        QList<TarvexMenuEntry> list;
        for (int secs : kSlowModeChoices) {
            TarvexMenuItem item;
            item.label = slowModeDurationLabel(secs);
            // Needs an exact match: a channel whose delay is not among the choices gets a menu
            // with no entry checked.
            item.checked = secs == info.slowModeSecs;
            item.action = [self, info, secs] {
                if (self) self->setSlowMode(info, secs);
            };
            list << item;
        }
        return list;
    };
    showTarvexMenu(QPointF(overlayAnchorOf(anchor, QPoint(0, anchor->height()))), entries, _context);
}

}  // namespace tarvex
