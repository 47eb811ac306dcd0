/*
 * Keeps an edited layout beside the last stored one and finds unsaved edits by comparing the two.
 * Editing calls touch only the edited list, loading, saving and discarding make both equal, and
 * channel changes pass both through `effectiveLayoutFrom`. The draft writes nothing itself: an
 * editor hands a list to `storeChannelLayout` and reports it with `markSaved`. The free functions
 * choose between the selected server's holders and the core, and the channel flows turn core
 * exceptions into toasts.
 */
#include "channel_layout_draft.h"

#include <QHBoxLayout>

#include "admin_parts.h"
#include "app/detached_task.h"
#include "app/models/qt_text.h"
#include "app/providers/app_state.h"
#include "app/providers/servers/channel_layout_notifier.h"
#include "bridge/api/crdt.h"
#include "tarvex/log_area.h"
#include "ui/components/label_type_chip.h"
#include "ui/components/tarvex_toast.h"

namespace tarvex {

void ChannelLayoutDraft::load(QList<LayoutItem> layout) {
    _working = std::move(layout);
    // Copied from `_working`, as `layout` has just been moved from.
    _saved = _working;
    _loaded = true;
}

bool ChannelLayoutDraft::move(int from, int to) {
    if (from < 0 || from >= _working.size() || to < 0 || to >= _working.size() || from == to) return false;
    const LayoutItem item = _working.takeAt(from);
    // `to` is an index after the removal: moving 0 to 2 in A, B, C first leaves B, C, then gives
    // B, C, A. The check above keeps `to` below the old size, so it is at most the end of the
    // shortened list.
    _working.insert(to, item);
    return true;
}

void ChannelLayoutDraft::append(const LayoutItem& item) {
    _working << item;
}

bool ChannelLayoutDraft::renameCategory(int index, const QString& name) {
    const QString trimmed = name.trimmed();
    if (index < 0 || index >= _working.size() || trimmed.isEmpty()) return false;
    const auto* category = std::get_if<CategoryItem>(&_working[index]);
    // Channels and breaks hold no category and are refused here too. The comparison uses the
    // trimmed name, so adding spaces around the old one is no edit.
    if (!category || category->name == trimmed) return false;
    _working[index] = CategoryItem{trimmed};
    return true;
}

void ChannelLayoutDraft::removeAt(int index) {
    if (index >= 0 && index < _working.size()) _working.removeAt(index);
}

void ChannelLayoutDraft::discard() {
    _working = _saved;
}

void ChannelLayoutDraft::markSaved() {
    _saved = _working;
}

void ChannelLayoutDraft::removeChannel(const QString& channelId) {
    _working.removeIf([&](const LayoutItem& item) {
        const auto* c = std::get_if<ChannelItem>(&item);
        return c && c->channelId == channelId;
    });
    // Copying the whole edited list means that the caller has to store it: if a category was also
    // added before the removal, `dirty()` is now false although only this draft knows about that
    // category.
    _saved = _working;
}

bool ChannelLayoutDraft::followChannels(const ChannelMap& channels) {
    // An empty map would otherwise read as every channel being gone.
    if (!_loaded || channels.empty()) return false;
    const QList<LayoutItem> saved = effectiveLayoutFrom(_saved, channels);
    // Compared before `_saved` is replaced, so true tells the caller that its stored copy is
    // behind and `saved()` should be written.
    const bool storedChanged = saved != _saved;
    _saved = saved;
    // The edited list takes the same channels; if only the stored one did, a new channel would
    // look like an unsaved edit.
    _working = effectiveLayoutFrom(_working, channels);
    return storedChanged;
}

void ChannelLayoutDraft::reload(const QList<LayoutItem>& stored, const ChannelMap& channels) {
    if (!_loaded || !dirty()) {
        load(effectiveLayoutFrom(stored, channels));
        return;
    }
    _saved = effectiveLayoutFrom(stored, channels);
    _working = effectiveLayoutFrom(_working, channels);
}

void refreshServerChannels(AppState& state, const QString& serverId) {
    state.serverChannelsProvider().invalidate(serverId);
    // The channel list holder serves the selected server, so it is loaded again only when that is
    // the server that changed.
    if (state.selectedServerProvider().state() == serverId)
        startDetached(state.channelListProvider().loadForServer(serverId));
}

ChannelMap layoutEditorChannels(AppState& state, const QString& serverId,
                                const FutureNotifier<ChannelMap>& watched) {
    if (state.selectedServerProvider().state() == serverId) return state.channelListProvider().state();
    // Empty until the watched read has a value.
    return watched.state().valueOr(ChannelMap{});
}

ChannelInfo layoutChannelInfo(const ChannelMap& channels, const QString& channelId) {
    const auto found = channels.find(channelId);
    if (found != channels.end()) return found->second;
    ChannelInfo info;
    info.channelId = channelId;
    info.name = channelId;
    return info;
}

QStringList categoryPrivateChannels(const QList<LayoutItem>& layout, int index, const ChannelMap& channels) {
    QStringList ids;
    for (int j = index + 1; j < layout.size(); ++j) {
        const auto* channel = std::get_if<ChannelItem>(&layout[j]);
        // A category owns the rows up to the next one that is no channel. With category, a, b,
        // break, c and index 0, the loop looks at a and b and stops at the break; if only b is
        // private, the result is just b. A channel without a record is left out.
        if (!channel) break;
        const auto found = channels.find(channel->channelId);
        if (found != channels.end() && !found->second.isPublic) ids << channel->channelId;
    }
    return ids;
}

QCoro::Task<std::optional<QList<LayoutItem>>> loadStoredLayout(QString serverId) {
    try {
        auto reading = api::getChannelLayout(s(serverId));
        co_return parseLayoutJson(QString::fromStdString(co_await reading));
    } catch (const std::exception& e) {
        logs::admin.warning() << "Layout not read: " + QString::fromUtf8(e.what());
    }
    // Reached only after an exception, which lets a caller tell a failed read from an empty
    // layout.
    co_return std::nullopt;
}

void storeChannelLayout(AppState& state, const QString& serverId, const QList<LayoutItem>& layout) {
    if (state.selectedServerProvider().state() == serverId) {
        // The callback ignores the list it is given and returns the captured `layout`, so this
        // replaces the whole layout instead of merging into it.
        state.channelLayoutProvider().mutate(serverId, state.channelListProvider().state(),
                                             [layout](QList<LayoutItem>) { return layout; });
        return;
    }
    startDetached(api::updateChannelLayout(s(serverId), s(layoutToJson(layout))),
                  logs::admin(u"Layout write failed: "));
}

namespace {

QCoro::Task<void> createChannelFlow(QPointer<QWidget> context, QString serverId, QString name, bool voice,
                                    std::function<void()> created) {
    try {
        auto creating =
            api::createChannel(s(serverId), s(name), std::nullopt, std::string(voice ? "voice" : "text"));
        co_await creating;
        // The channel exists by now even if the asking widget is gone; only the callback is
        // skipped then.
        if (context && created) created();
    } catch (const std::exception& e) {
        adminToast(context, QStringLiteral("Could not create channel: ") + QString::fromUtf8(e.what()),
                   TarvexToastType::error);
    }
}

}  // namespace

// A text or voice channel, chosen by two chips over the name.
void askNewChannel(QWidget* context, const QString& serverId, std::function<void()> created) {
    // Shared by the chips and the submit callback, which both run after this function has
    // returned.
    auto voice = std::make_shared<bool>(false);
    auto chips = [voice] {
        auto* row = new QWidget();
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto text = std::make_shared<QPointer<LabelTypeChip>>();
        auto spoken = std::make_shared<QPointer<LabelTypeChip>>();
        // The lambda is made before the chips and copied into them, so it reaches them through
        // shared holders filled just below. Selecting one chip clears the other.
        auto choose = [voice, text, spoken](bool isVoice) {
            *voice = isVoice;
            if (*text) (*text)->setSelected(!isVoice);
            if (*spoken) (*spoken)->setSelected(isVoice);
        };
        *text =
            new LabelTypeChip(KitIcon::textLines, QStringLiteral("Text"), true, [choose] { choose(false); });
        *spoken = new LabelTypeChip(KitIcon::microphone, QStringLiteral("Voice"), false,
                                    [choose] { choose(true); });
        (*text)->setObjectName(QStringLiteral("channel-type-text"));
        (*spoken)->setObjectName(QStringLiteral("channel-type-voice"));
        layout->addWidget(*text);
        layout->addWidget(*spoken);
        layout->addStretch(1);
        return row;
    };
    QPointer<QWidget> self(context);
    adminAskText(
        context, QStringLiteral("New channel"), QStringLiteral("Channel name"), QString(),
        QStringLiteral("Create"), 32,
        [self, serverId, voice, created](QString name) {
            // `*voice` is read on submit, so the last chip pressed decides the type; untouched, it
            // is text.
            if (self) startDetached(createChannelFlow(self, serverId, name, *voice, created));
        },
        chips);
}

// The name is passed on as given; blank or unchanged names are for the caller to filter. A refusal
// is logged with its reason, while the toast stays general.
QCoro::Task<bool> renameChannelFlow(QPointer<QWidget> context, QString serverId, QString channelId,
                                    QString name) {
    try {
        auto renaming = api::renameChannel(s(serverId), s(channelId), s(name));
        co_await renaming;
        co_return true;
    } catch (const std::exception& e) {
        logs::admin.warning() << "Channel not renamed: " + QString::fromUtf8(e.what());
        adminToast(context, QStringLiteral("Could not rename channel"), TarvexToastType::error);
    }
    co_return false;
}

// Only the channel itself is removed here; taking its row out of the layout and storing that is
// left to the caller.
QCoro::Task<bool> deleteChannelFlow(QPointer<QWidget> context, QString serverId, QString channelId,
                                    QString name) {
    try {
        auto removing = api::removeChannel(s(serverId), s(channelId));
        co_await removing;
        adminToast(context, QStringLiteral("Channel #") + name + QStringLiteral(" deleted"),
                   TarvexToastType::info);
        co_return true;
    } catch (const std::exception& e) {
        logs::admin.warning() << "Channel not deleted: " + QString::fromUtf8(e.what());
        adminToast(context, QStringLiteral("Could not delete channel"), TarvexToastType::error);
    }
    co_return false;
}

}  // namespace tarvex
