/*
 * Disk use is drawn as one line for each kind of data, with a button that frees it where a
 * clean-up exists. The card watches three asynchronous states, and a change in one of them makes
 * it throw its rows away and draw them anew from what the states hold at that moment. A button
 * press starts a coroutine that waits for the dialog's answer, runs the clean-up and then reports
 * the bytes it freed. The card can be destroyed during those waits, so click handlers and
 * coroutine hold it through a QPointer.
 */
#include "device_storage_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include "archive_text.h"
#include "core/providers/app_state.h"
#include "core/providers/archive/storage_usage.h"
#include "core/providers/base/detached_task.h"
#include "theme/tarvex_theme.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_toast.h"

namespace tarvex {

DeviceStorageCard::DeviceStorageCard(AppState& state, QString serverId, QWidget* parent)
    : QWidget(parent), _state(state), _serverId(std::move(serverId)) {
    setObjectName(QStringLiteral("deviceStorage"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(4);
    auto& usage = StorageUsage::instance();
    // The watched states are kept in members, so they live as long as the card and rebuild() can
    // read them at any time.
    _breakdown = usage.storageBreakdownProvider().watch();
    _gifCache = usage.gifThumbCacheSizeProvider().watch();
    _channels = _state.serverChannelsProvider().watch(_serverId);
    // The screen reads them afresh each time it opens.
    _breakdown->reload();
    _gifCache->reload();
    // The three states finish loading independently, so each one redraws the whole card. The
    // rebuild() after the loop draws whatever is there already, without waiting for a change.
    for (StateHolder* holder :
         std::initializer_list<StateHolder*>{_breakdown.get(), _gifCache.get(), _channels.get()})
        connect(holder, &StateHolder::changed, this, &DeviceStorageCard::rebuild);
    rebuild();
}

// Builds one line: the label takes the spare width, then the figure, then the button. An empty
// `clear` gives a line without a button, as for the held shards. `name` becomes the figure's
// object name and, with "clear_" before it, the button's.
QWidget* DeviceStorageCard::row(const QString& label, qint64 bytes, const QString& name,
                                std::function<void()> clear, const QString& clearLabel) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    auto* box = new QWidget();
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(archiveText(label, theme.textPrimary, 12), 1);
    auto* figure = archiveText(formatBytes(bytes), theme.textSecondary, 11);
    figure->setObjectName(name);
    line->addWidget(figure);
    if (clear) {
        auto* button = new TarvexButton(clearLabel, TarvexButtonVariant::ghost, std::move(clear));
        button->setCompact(true);
        button->setObjectName(QStringLiteral("clear_") + name);
        // With zero bytes there is nothing to free, so the button is shown but cannot be pressed.
        button->setEnabled(bytes > 0);
        line->addWidget(button);
    }
    // A dashboard taller than its window squeezes what may shrink: the rows keep their height.
    box->setMinimumHeight(box->sizeHint().height());
    return box;
}

// Draws the card from nothing on each change. Without a breakdown it shows only the error or the
// loading text; the other two states merely refine a breakdown that is there.
void DeviceStorageCard::rebuild() {
    clearArchiveLayout(_column);
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    const auto& value = _breakdown->state();
    // The value is tested before the error, so a state that carries both still shows its figures.
    if (!value.value) {
        _column->addWidget(value.hasError()
                               ? archiveText(QStringLiteral("Could not read storage: ") + value.error,
                                             theme.danger, 11, 400, true)
                               : archiveText(QStringLiteral("Loading..."), theme.textMuted, 11));
        return;
    }
    const wire::StorageBreakdown& b = *value.value;
    // Until the cache size is known it counts as 0. Its arrival triggers another rebuild(), which
    // corrects both the total and the GIF line.
    const qint64 gif = _gifCache->state().valueOr(0);
    // The clean-ups capture this pointer and not the card, so a clean-up that is under way does
    // not reach into a destroyed widget.
    StorageActions* actions = &StorageUsage::instance().storageActionsProvider();
    QPointer<DeviceStorageCard> self(this);
    // Makes the click handler of a line. It copies the title, the text and the work, because the
    // click comes long after rebuild() has returned, and it does nothing if the card is gone by
    // then.
    const auto ask = [self](QString title, QString text, std::function<QCoro::Task<qint64>()> work) {
        return [self, title, text, work] {
            if (self)
                startDetached(self->confirmAndRun(title, text, work), QStringLiteral("[TARVEX-STORAGE] "));
        };
    };
    // The total also counts the held shards, which have no button here, so clearing every line can
    // still leave it above zero. With 300 bytes of downloads, 100 of vault cache, 50 of shards, 20
    // of assets and 30 of GIF thumbnails it shows 500 bytes.
    auto* total = archiveText(formatBytes(static_cast<qint64>(b.downloadsBytes + b.vaultCacheBytes +
                                                              b.heldShardsBytes + b.assetBytes) +
                                          gif) +
                                  QStringLiteral(" on this device"),
                              theme.textPrimary, 12, 600);
    total->setObjectName(QStringLiteral("deviceTotal"));
    _column->addWidget(total);
    _column->addWidget(row(
        QStringLiteral("Downloads"), static_cast<qint64>(b.downloadsBytes), QStringLiteral("deviceDownloads"),
        ask(QStringLiteral("Clear all downloaded files?"),
            QStringLiteral("Deletes every downloaded file from disk. Messages stay, and files "
                           "can be downloaded again from peers later."),
            [actions] { return actions->clearAllFileBytes(); })));
    // The downloads of this server's channels, one by one.
    const QString prefix = _serverId + QLatin1Char(':');
    // Null while the channel list has not loaded; the lines below then fall back to the channel
    // ids. The pointer refers into the watched state and is used only within this call.
    const ChannelMap* channels = _channels->state().value ? &*_channels->state().value : nullptr;
    for (const auto& context : b.contexts.items()) {
        const QString kind = QString::fromStdString(context.contextType);
        const QString id = QString::fromStdString(context.contextId);
        // A context id is matched as server id, colon, channel id. For server "s1" the prefix is
        // "s1:", so "s1:general" gives the channel "general", while "s12:general" does not match
        // because of the colon. Direct conversations, other servers and empty contexts get no
        // line, though their bytes are part of the downloads figure.
        if (kind == QLatin1String("dm") || !id.startsWith(prefix) || context.bytes == 0) continue;
        const QString channelId = id.mid(prefix.size());
        const auto known = channels ? channels->find(channelId) : ChannelMap::const_iterator();
        // `known` is compared only when there is a channel map, since the iterator is not a usable
        // one otherwise. A channel missing from the map keeps its id as its name.
        const QString name = channels && known != channels->end() ? known->second.name : channelId;
        // The count is put into its own literal before the strings are joined, so a "%1" inside a
        // channel's name stays as it is.
        _column->addWidget(
            row(QStringLiteral("   # ") + name + QStringLiteral(" · %1 files").arg(context.fileCount),
                static_cast<qint64>(context.bytes), QStringLiteral("deviceContext_") + channelId,
                ask(QStringLiteral("Clear downloads of #") + name + QLatin1Char('?'),
                    QStringLiteral("Deletes the downloaded files of this channel from disk. Messages "
                                   "stay, and files can be downloaded again from peers later."),
                    [actions, kind, id] { return actions->clearContext(kind, id); })));
    }
    _column->addWidget(
        row(QStringLiteral("Vault cache"), static_cast<qint64>(b.vaultCacheBytes),
            QStringLiteral("deviceVaultCache"),
            ask(QStringLiteral("Clear vault cache?"),
                QStringLiteral("Deletes cached vault file/video playback data. This is pure cache "
                               "and re-downloads on demand."),
                [actions] { return actions->clearVaultCache(); })));
    _column->addWidget(row(QStringLiteral("Held shards"), static_cast<qint64>(b.heldShardsBytes),
                           QStringLiteral("deviceHeldShards")));
    _column->addWidget(row(
        QStringLiteral("Emotes & GIFs"), static_cast<qint64>(b.assetBytes), QStringLiteral("deviceAssets"),
        ask(QStringLiteral("Clear unused emotes & GIFs?"),
            QStringLiteral("Deletes cached emote, sticker and GIF images that are not part of "
                           "your personal set or any of your servers. They re-download from "
                           "peers on demand."),
            [actions] { return actions->clearUnreferencedAssets(); }),
        QStringLiteral("Clear unused")));
    _column->addWidget(row(QStringLiteral("GIF search"), gif, QStringLiteral("deviceGifCache"),
                           ask(QStringLiteral("Clear GIF search cache?"),
                               QStringLiteral("Deletes the thumbnails of GIF searches. They load again when "
                                              "searched."),
                               [actions]() -> QCoro::Task<qint64> {
                                   // The GIF clean-up reports no size. Returning 0 fits it to the
                                   // common task type and means that no "Freed" message follows.
                                   co_await actions->clearGifThumbCache();
                                   co_return 0;
                               })));
}

// The parameters are taken by value because they must live in the coroutine's frame across its
// waits. This matters most for `work`: the GIF clean-up is itself a lambda coroutine, whose
// captures live inside this function object.
QCoro::Task<void> DeviceStorageCard::confirmAndRun(QString title, QString text,
                                                   std::function<QCoro::Task<qint64>()> work) {
    QPointer<DeviceStorageCard> self(this);
    auto* route = showTarvexDialog(
        [title, text](TarvexDialogRoute* r) {
            // The buttons hold the route weakly, so a press after it has been destroyed does
            // nothing.
            QPointer<TarvexDialogRoute> guard(r);
            auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->close(QVariant());
            });
            auto* clear = new TarvexButton(QStringLiteral("Clear"), TarvexButtonVariant::danger, [guard] {
                if (guard) guard->close(QVariant(true));
            });
            clear->setObjectName(QStringLiteral("confirmClear"));
            return new TarvexDialog(
                title, archiveText(text, TarvexTheme::applicationTheme().textSecondary, 12, 400, true),
                {cancel, clear});
        },
        this);
    if (!route) co_return;
    const auto result = co_await qCoro(route, &TarvexDialogRoute::closed);
    // Only an explicit true from the "Clear" button goes on. An empty result, the invalid QVariant
    // of "Cancel" or a card destroyed in the meantime ends here, before anything is deleted.
    if (!self || !result || !result->toBool()) co_return;
    auto running = work();
    const qint64 bytes = co_await running;
    // The card is checked again because the clean-up was another wait. The clean-up itself has
    // finished either way; only the message is left out.
    if (self && bytes > 0)
        TarvexToast::show(self, QStringLiteral("Freed ") + formatBytes(bytes), TarvexToastType::success);
}

}  // namespace tarvex
