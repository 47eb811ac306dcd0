/*
 * Keeps the state of each card by file id, apart from the views that are painted. decorate()
 * copies the state into a view and starts a read when the file's path is new; tap() starts a
 * download or an import. Reads and imports run as detached coroutines, which store their result
 * only if this object still exists and then emit changed() so that the views can be decorated
 * again.
 */
#include "sticker_pack_cards.h"

#include <QDebug>
#include <QTimer>
#include <QWidget>

#include "bridge/api/stickers.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "ui/chat/pickers/emote_upload.h"
#include "ui/chat/pickers/sticker_picker.h"
#include "ui/components/tarvex_toast.h"

namespace tarvex {

StickerPackCards::StickerPackCards(AppState& app, QWidget* toastHost, QObject* parent)
    : QObject(parent), _app(app), _toastHost(toastHost) {}

// The pointer refers to a map node. Nothing here erases cards and std::map nodes do not move, so
// it stays valid while this object lives.
const StickerPackCardState* StickerPackCards::card(const QString& fileId) const {
    const auto it = _cards.find(fileId);
    return it == _cards.end() ? nullptr : &it->second.state;
}

void StickerPackCards::decorate(AttachmentView& view) {
    // The first sight of a file id creates an empty card.
    Card& c = _cards[view.fileId];
    // The stored state must be in the view before the card is derived from it, since the path
    // check and the size below use that card.
    view.pack = c.state;
    const StickerPackCard card = StickerPackCard::of(view);
    if (card.localPath && *card.localPath != c.readPath) {
        // Remembered before the read is scheduled, so decorating again with the same path queues
        // no second read. That also means a failed read is repeated only when the path changes.
        c.readPath = *card.localPath;
        // After the frame being painted: reading calls the core.
        QTimer::singleShot(0, this, [this, id = view.fileId, path = c.readPath] {
            startDetached(loadPreview(id, path), QStringLiteral("[StickerPackCard] "));
        });
    }
    view.box = stickerPackCardSize(card.button() != StickerPackCard::Button::none);
}

QCoro::Task<void> StickerPackCards::loadPreview(QString fileId, QString path) {
    QPointer<StickerPackCards> self(this);
    std::optional<wire::StickerPackPreview> preview;
    QString error;
    try {
        auto reading = api::previewStickerPack(path.toStdString());
        preview = co_await reading;
    } catch (const std::exception& e) {
        error = failureText(QString::fromUtf8(e.what()));
        qDebug().noquote() << "[StickerPackCard] could not read " + path + ": " + error;
    }
    if (!self) co_return;
    // Looked up again after the wait, as the path may have changed: if A was replaced by B, a late
    // answer for A fails the comparison below.
    Card& c = _cards[fileId];
    // A newer path is being read; its answer is the one that counts.
    if (c.readPath != path) co_return;
    if (preview) {
        c.state.preview = std::move(preview);
        c.state.errorText.reset();
    } else {
        // Only the error is set, so a preview from an earlier read remains beside it.
        c.state.errorText = error;
    }
    emit changed();
}

void StickerPackCards::tap(const AttachmentView& view, std::optional<QPointF> at,
                           const std::function<void()>& download) {
    // A tap with a position counts only on the button; one without a position acts as the button
    // itself.
    if (at && !stickerPackButtonAt(view, *at)) return;
    const StickerPackCard card = StickerPackCard::of(view);
    switch (card.button()) {
        case StickerPackCard::Button::download:
            if (download) download();
            return;
        case StickerPackCard::Button::add:
            startDetached(add(view.fileId, *card.localPath), QStringLiteral("[StickerPackCard] "));
            return;
        case StickerPackCard::Button::adding:
        case StickerPackCard::Button::added:
        case StickerPackCard::Button::none:
            return;
    }
}

QCoro::Task<void> StickerPackCards::add(QString fileId, QString path) {
    // The flag is set before the import is awaited, so a second tap during the import ends here.
    if (path.isEmpty() || _cards[fileId].state.adding) co_return;
    QPointer<StickerPackCards> self(this);
    // The application's holders outlive the pane; the list reloads even when the card is gone.
    AppState& app = _app;
    _cards[fileId].state.adding = true;
    emit changed();
    try {
        auto importing = api::importStickerPack(path.toStdString(), std::string());
        const wire::StickerPackImportResult result = co_await importing;
        app.stickerLibrary().personalStickersProvider().reload();
        if (!self) co_return;
        StickerPackCardState& state = _cards[fileId].state;
        state.adding = false;
        // Stickers the user already had count as added too: 0 new and 5 present marks the card
        // added but gives an info toast, while 3 new gives a success toast.
        state.added = result.added > 0 || result.alreadyPresent > 0;
        emit changed();
        if (_toastHost)
            TarvexToast::show(_toastHost->window(), stickerImportSummary(result),
                              result.added > 0 ? TarvexToastType::success : TarvexToastType::info);
    } catch (const std::exception& e) {
        if (!self) co_return;
        // Must be cleared on failure as well, or the check at the top would refuse every further
        // try.
        _cards[fileId].state.adding = false;
        emit changed();
        if (_toastHost)
            TarvexToast::show(_toastHost->window(), failureText(QString::fromUtf8(e.what())),
                              TarvexToastType::error);
    }
}

}  // namespace tarvex

#include "moc_sticker_pack_cards.cpp"
