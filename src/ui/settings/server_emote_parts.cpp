/*
 * Draws the stickers section and runs the adding and removing of emotes and stickers. A change is
 * written to the core first; after a short pause the matching provider is invalidated, and the
 * section, which listens to its sticker set and permission mask, rebuilds itself from their state
 * instead of editing its rows. The steps are coroutines that can outlive the view that started
 * them, so each holds a `QPointer` and tests it before touching the view again.
 */
#include "server_emote_parts.h"

#include <QPainter>
#include <QVBoxLayout>

#include "admin_parts.h"
#include "app/detached_task.h"
#include "app/models/qt_text.h"
#include "app/providers/app_state.h"
#include "bridge/api/emotes.h"
#include "bridge/api/stickers.h"
#include "server_permissions.h"
#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "ui/chat/pickers/emote_thumbs.h"
#include "ui/chat/pickers/emote_upload.h"
#include "ui/components/image_file_picker.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_toast.h"

namespace tarvex {

namespace {

constexpr int kStickerSide = 56;

void failedToast(const QPointer<QWidget>& context, const std::exception& e) {
    adminToast(context, QStringLiteral("Failed: ") + QString::fromUtf8(e.what()), TarvexToastType::error);
}

// Read again from the core a moment after a change, so the list shows what the core holds.
QCoro::Task<void> markEmotesStale(QPointer<QWidget> context, AppState* state, QString serverId) {
    // The view can be destroyed during the pause, so the test has to follow it. The raw `state`
    // pointer is used only while the view still lives.
    co_await pauseMs(150);
    if (context) state->emoteLibrary().serverEmotesProvider.invalidate(serverId);
}

}  // namespace

bool mayManageEmotes(std::uint32_t mask) {
    return (mask & perm::manageEmotes) != 0;
}

bool mayAddEmote(int listed) {
    // With 49 listed one more may be added; with 50 the answer is false.
    return listed < kServerEmoteLimit;
}

QString emotesCaption() {
    return QStringLiteral(
        "Everyone in this server can use these in messages and reactions as :name:. Images are shared "
        "between members automatically.");
}

QString emotesEmptyText(bool manage) {
    return manage ? QStringLiteral(
                        "No custom emotes yet. Add one, or import from the\nFFZ tab of the emoji "
                        "picker in any chat.")
                  : QStringLiteral("No custom emotes yet.");
}

QCoro::Task<void> addServerEmoteFlow(QPointer<QWidget> context, AppState* state, QString serverId) {
    if (!context) co_return;
    auto naming = pickAndNameEmote(context.data());
    const std::optional<NamedEmote> named = co_await naming;
    // Without a named image, or with the view closed meanwhile, the flow ends here silently,
    // before anything is written.
    if (!named || !context) co_return;
    try {
        auto adding = api::addServerEmote(serverId.toStdString(), named->name.toStdString(),
                                          named->emote.hash, named->emote.animated);
        co_await adding;
    } catch (const std::exception& e) {
        failedToast(context, e);
        // A failed add ends here, so the set is not read again.
        co_return;
    }
    co_await markEmotesStale(context, state, serverId);
}

// Unlike the add flow this one does not test `context` first: the removal is sent even when the
// view is already gone. The strings are taken by value, so they stay valid in the coroutine across
// its waits.
QCoro::Task<void> removeServerEmoteFlow(QPointer<QWidget> context, AppState* state, QString serverId,
                                        QString name) {
    try {
        auto removing = api::removeServerEmote(serverId.toStdString(), name.toStdString());
        co_await removing;
    } catch (const std::exception& e) {
        failedToast(context, e);
        co_return;
    }
    co_await markEmotesStale(context, state, serverId);
}

// `thumbs` is not owned and must outlive the widget. Its `updated` signal is not filtered by hash,
// so a picture arriving for another hash repaints this one too; `qOverload<>` selects the
// `update()` without arguments.
ServerAssetPicture::ServerAssetPicture(EmoteThumbs* thumbs, const QString& hash, int side, QWidget* parent)
    : QWidget(parent), _thumbs(thumbs), _hash(hash) {
    setObjectName(QStringLiteral("asset-picture-") + hash);
    setFixedSize(side, side);
    connect(thumbs, &EmoteThumbs::updated, this, qOverload<>(&QWidget::update));
}

bool ServerAssetPicture::hasPicture() const {
    // Asked anew on each call, as the widget keeps no copy of the image.
    return !_thumbs->image(_hash).isNull();
}

void ServerAssetPicture::paintEvent(QPaintEvent*) {
    const QImage image = _thumbs->image(_hash);
    if (image.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Scales up as well as down, keeping the proportions: in a 56 pixel square a 200×100 image
    // becomes 56×28 and is drawn 14 pixels from the top.
    const QSizeF fitted = QSizeF(image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    p.drawImage(target, image);
}

ServerStickersSection::ServerStickersSection(AppState& state, const QString& serverId, EmoteThumbs* thumbs,
                                             QWidget* parent)
    : QWidget(parent), _state(state), _serverId(serverId), _thumbs(thumbs) {
    setObjectName(QStringLiteral("serverStickers"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    // If the call throws or gives an empty list, `_stickerLimit` keeps its default of 50. This
    // runs before the first `rebuild()`, which shows the limit.
    try {
        const auto limits = api::stickerLimits();
        if (!limits.empty()) _stickerLimit = int(limits[0]);
    } catch (const std::exception&) {
    }
    // Both holders must be set before `rebuild()`, which dereferences them. Being members, they
    // keep the watched state alive as long as the section.
    _mask = state.myPermissionsProvider().watch(serverId);
    _stickerSet = state.stickerLibrary().serverStickersProvider.watch(serverId);
    connect(_mask.get(), &StateHolder::changed, this, [this] { rebuild(); });
    connect(_stickerSet.get(), &StateHolder::changed, this, [this] { rebuild(); });
    // The signals report later changes only, so the first content is drawn here from whatever is
    // already loaded.
    rebuild();
}

// Throws away every row and builds the column again, so no pointer to a row or button may be kept
// across a call. While the mask or the set has no value they count as 0 and empty, which hides the
// manage controls and shows a count of 0.
void ServerStickersSection::rebuild() {
    clearLayout(_column);
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    const bool manage = mayManageEmotes(_mask->state().valueOr(0));
    const std::vector<wire::ServerSticker> stickers = _stickerSet->state().valueOr({});
    _column->addWidget(
        adminRow({adminText(QStringLiteral("Stickers"), 15, theme.textPrimary, 600, false), nullptr,
                  adminText(QStringLiteral("%1 / %2").arg(stickers.size()).arg(_stickerLimit), 11,
                            theme.textMuted, 400, false)}));
    _column->addWidget(adminText(
        QStringLiteral("Bigger than emotes and picked from the sticker panel rather than typed. Send "
                       "several in a row and they tile edge to edge, so a pack can be drawn as one "
                       "picture cut into pieces."),
        12, theme.textSecondary));
    if (manage) {
        auto* add = new TarvexButton(QStringLiteral("Add sticker"), TarvexButtonVariant::outline,
                                     [this] { startDetached(addSticker()); });
        add->setObjectName(QStringLiteral("sticker-add"));
        // Uses the same list as the heading's count, so at "50 / 50" the button is disabled.
        add->setEnabled(int(stickers.size()) < _stickerLimit);
        _column->addWidget(adminRow({add, nullptr}));
    }
    if (stickers.empty())
        _column->addWidget(adminText(manage
                                         ? QStringLiteral("No stickers yet. Add artwork, or save some from "
                                                          "the\nKLIPY tab of the sticker panel in any chat.")
                                         : QStringLiteral("No stickers yet."),
                                     12, theme.textMuted));
    for (const auto& sticker : stickers) {
        const QString hash = q(sticker.hash);
        auto* row =
            adminRow({new ServerAssetPicture(_thumbs, hash, kStickerSide),
                      adminText(sticker.name.empty()
                                    ? QStringLiteral("Sticker %1×%2").arg(sticker.width).arg(sticker.height)
                                    : q(sticker.name),
                                12, theme.textPrimary, 400, false),
                      nullptr});
        row->setObjectName(QStringLiteral("sticker-") + hash);
        if (manage) {
            // The hash is captured by value because `stickers` is local to this call, while the
            // button is clicked after it has returned.
            auto* remove = new TarvexButton(QStringLiteral("Remove"), TarvexButtonVariant::ghost,
                                            [this, hash] { startDetached(removeSticker(hash)); });
            remove->setDestructive(true);
            remove->setObjectName(QStringLiteral("sticker-remove-") + hash);
            row->layout()->addWidget(remove);
        }
        _column->addWidget(row);
    }
}

QCoro::Task<void> ServerStickersSection::markStale() {
    // A member coroutine holds only a bare `this`, so `_state` and `_serverId` may be read after
    // the pause only if the section still lives.
    QPointer<ServerStickersSection> self(this);
    co_await pauseMs(150);
    if (self) _state.stickerLibrary().serverStickersProvider.invalidate(_serverId);
}

QCoro::Task<void> ServerStickersSection::addSticker() {
    QPointer<QWidget> self(this);
    // Copied while `this` is surely valid: the steps below use this copy, not the member, after
    // the section may have closed.
    const std::string serverId = _serverId.toStdString();
    const std::optional<QByteArray> image = pickImageFile(this, QStringLiteral("Add sticker"));
    if (!image || !self) co_return;
    try {
        // Processing comes first because the add needs its hash, animation flag and size. Closing
        // the section between the two does not stop the add, which works on the coroutine's own
        // values.
        auto processing =
            api::processAndStoreSticker(wire::Bytes(std::vector<std::uint8_t>(image->begin(), image->end())));
        const auto processed = co_await processing;
        auto adding = api::addServerSticker(serverId, processed.hash, std::string(), std::string(),
                                            processed.animated, processed.width, processed.height);
        co_await adding;
    } catch (const std::exception& e) {
        failedToast(self, e);
        co_return;
    }
    // Tested before the call, since `markStale()` runs on `this` and its own guard covers only the
    // pause.
    if (self) co_await markStale();
}

// `hash` is a copy, so it survives when a rebuild deletes the button, and the lambda holding it,
// during the wait.
QCoro::Task<void> ServerStickersSection::removeSticker(QString hash) {
    QPointer<QWidget> self(this);
    try {
        // `_serverId` is read before the first wait, while the section still exists, so no copy is
        // needed here.
        auto removing = api::removeServerSticker(_serverId.toStdString(), hash.toStdString());
        co_await removing;
    } catch (const std::exception& e) {
        failedToast(self, e);
        co_return;
    }
    if (self) co_await markStale();
}

}  // namespace tarvex
