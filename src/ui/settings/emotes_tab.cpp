// The Emotes tab: the server's custom emotes and its stickers; members with Manage Emotes add and
// remove them.

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "admin_parts.h"
#include "admin_tabs.h"
#include "bridge/api/emotes.h"
#include "bridge/api/stickers.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "server_settings_panel.h"
#include "server_template_flow.h"
#include "theme/tarvex_theme.h"
#include "theme/kit_scale.h"
#include "ui/chat/pickers/emote_thumbs.h"
#include "ui/chat/pickers/emote_upload.h"
#include "ui/components/image_file_picker.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_toast.h"
#include "app/models/qt_text.h"

namespace tarvex {

namespace {

constexpr int kEmoteLimit = 50;
constexpr int kEmoteSide = 32;
constexpr int kStickerSide = 56;

// An emote's or a sticker's picture by its hash, fitted into a square and centred; empty while
// the picture is read or fetched from the other members.
class AssetPicture : public QWidget {
  public:
    AssetPicture(EmoteThumbs* thumbs, const QString& hash, int side) : _thumbs(thumbs), _hash(hash) {
        setObjectName(QStringLiteral("asset-picture-") + hash);
        setFixedSize(side, side);
        connect(thumbs, &EmoteThumbs::updated, this, qOverload<>(&QWidget::update));
    }

    bool hasPicture() const { return !_thumbs->image(_hash).isNull(); }

  protected:
    void paintEvent(QPaintEvent*) override {
        const QImage image = _thumbs->image(_hash);
        if (image.isNull()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSizeF fitted = QSizeF(image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2),
                            fitted);
        p.drawImage(target, image);
    }

  private:
    EmoteThumbs* _thumbs;
    QString _hash;
};

class EmotesTab : public QWidget {
  public:
    EmotesTab(AppState& state, const QString& serverId) : _state(state), _serverId(serverId) {
        _thumbs = new EmoteThumbs(state.emoteLibrary(), KitScale::ipx(kStickerSide * devicePixelRatioF()),
                                  serverId, this);
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(adminPage(&_column));
        _mask = state.myPermissionsProvider().watch(serverId);
        connect(_mask.get(), &StateHolder::changed, this, [this] { rebuild(); });
        try {
            const auto limits = api::stickerLimits();
            if (!limits.empty()) _stickerLimit = int(limits[0]);
        } catch (const std::exception&) {
        }
        // The sets are the server's replicated state: a change by any manager reaches these
        // holders through the event hub, and this tab's own changes mark them stale.
        _emoteSet = state.emoteLibrary().serverEmotesProvider.watch(serverId);
        _stickerSet = state.stickerLibrary().serverStickersProvider.watch(serverId);
        connect(_emoteSet.get(), &StateHolder::changed, this, [this] { rebuild(); });
        connect(_stickerSet.get(), &StateHolder::changed, this, [this] { rebuild(); });
        rebuild();
    }

  private:
    // Read again from the core a moment after a change, so the list shows what the core holds.
    QCoro::Task<void> markStale(bool stickers) {
        QPointer<EmotesTab> self(this);
        co_await pauseMs(150);
        if (!self) co_return;
        if (stickers)
            _state.stickerLibrary().serverStickersProvider.invalidate(_serverId);
        else
            _state.emoteLibrary().serverEmotesProvider.invalidate(_serverId);
    }

    void rebuild() {
        _emotes = _emoteSet->state().valueOr({});
        _stickers = _stickerSet->state().valueOr({});
        clearLayout(_column);
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        const bool manage = _mask->state().valueOr(0) & perm::manageEmotes;
        _column->addWidget(
            adminRow({adminText(QStringLiteral("Custom Emotes"), 15, theme.textPrimary, 600, false), nullptr,
                      adminText(QStringLiteral("%1 / %2").arg(_emotes.size()).arg(kEmoteLimit), 11,
                                theme.textMuted, 400, false)}));
        _column->addWidget(adminText(
            QStringLiteral("Everyone in this server can use these in messages and reactions as :name:. "
                           "Images are shared between members automatically."),
            12, theme.textSecondary));
        if (manage) {
            auto* add = new TarvexButton(QStringLiteral("Add emote"), TarvexButtonVariant::outline,
                                         [this] { addEmote(); });
            add->setObjectName(QStringLiteral("emote-add"));
            add->setEnabled(int(_emotes.size()) < kEmoteLimit);
            _column->addWidget(adminRow({add, nullptr}));
        }
        if (_emotes.empty())
            _column->addWidget(adminText(manage
                                             ? QStringLiteral("No custom emotes yet. Add one, or import from "
                                                              "the\nFFZ tab of the emoji picker in any chat.")
                                             : QStringLiteral("No custom emotes yet."),
                                         12, theme.textMuted));
        for (const auto& emote : _emotes) {
            const QString name = q(emote.name);
            auto* row = adminRow(
                {new AssetPicture(_thumbs, q(emote.hash), kEmoteSide),
                 adminText(':' + name + ':', 13, theme.textPrimary, 400, false),
                 emote.animated ? adminText(QStringLiteral("GIF"), 11, theme.textMuted, 600, false) : nullptr,
                 nullptr});
            row->setObjectName(QStringLiteral("emote-") + name);
            if (manage) {
                auto* remove = new TarvexButton(QStringLiteral("Remove"), TarvexButtonVariant::ghost,
                                                [this, name] { startDetached(removeEmote(name)); });
                remove->setDestructive(true);
                remove->setObjectName(QStringLiteral("emote-remove-") + name);
                row->layout()->addWidget(remove);
            }
            _column->addWidget(row);
        }
        _column->addSpacing(24);
        _column->addWidget(
            adminRow({adminText(QStringLiteral("Stickers"), 15, theme.textPrimary, 600, false), nullptr,
                      adminText(QStringLiteral("%1 / %2").arg(_stickers.size()).arg(_stickerLimit), 11,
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
            add->setEnabled(int(_stickers.size()) < _stickerLimit);
            _column->addWidget(adminRow({add, nullptr}));
        }
        if (_stickers.empty())
            _column->addWidget(
                adminText(manage ? QStringLiteral("No stickers yet. Add artwork, or save some from "
                                                  "the\nKLIPY tab of the sticker panel in any chat.")
                                 : QStringLiteral("No stickers yet."),
                          12, theme.textMuted));
        for (const auto& sticker : _stickers) {
            const QString hash = q(sticker.hash);
            auto* row = adminRow(
                {new AssetPicture(_thumbs, hash, kStickerSide),
                 adminText(sticker.name.empty()
                               ? QStringLiteral("Sticker %1×%2").arg(sticker.width).arg(sticker.height)
                               : q(sticker.name),
                           12, theme.textPrimary, 400, false),
                 nullptr});
            row->setObjectName(QStringLiteral("sticker-") + hash);
            if (manage) {
                auto* remove = new TarvexButton(QStringLiteral("Remove"), TarvexButtonVariant::ghost,
                                                [this, hash] { startDetached(removeSticker(hash)); });
                remove->setDestructive(true);
                remove->setObjectName(QStringLiteral("sticker-remove-") + hash);
                row->layout()->addWidget(remove);
            }
            _column->addWidget(row);
        }
    }

    void addEmote() { startDetached(storeEmote()); }

    QCoro::Task<void> storeEmote() {
        QPointer<EmotesTab> self(this);
        const std::string serverId = _serverId.toStdString();
        auto naming = pickAndNameEmote(this);
        const std::optional<NamedEmote> named = co_await naming;
        if (!named || !self) co_return;
        try {
            auto adding = api::addServerEmote(serverId, named->name.toStdString(), named->emote.hash,
                                              named->emote.animated);
            co_await adding;
        } catch (const std::exception& e) {
            adminToast(self, QStringLiteral("Failed: ") + QString::fromUtf8(e.what()),
                       TarvexToastType::error);
            co_return;
        }
        if (self) co_await self->markStale(false);
    }

    QCoro::Task<void> addSticker() {
        QPointer<EmotesTab> self(this);
        const std::string serverId = _serverId.toStdString();
        const std::optional<QByteArray> image = pickImageFile(this, QStringLiteral("Add sticker"));
        if (!image || !self) co_return;
        try {
            auto processing = api::processAndStoreSticker(
                wire::Bytes(std::vector<std::uint8_t>(image->begin(), image->end())));
            const auto processed = co_await processing;
            auto adding = api::addServerSticker(serverId, processed.hash, std::string(), std::string(),
                                                processed.animated, processed.width, processed.height);
            co_await adding;
        } catch (const std::exception& e) {
            adminToast(self, QStringLiteral("Failed: ") + QString::fromUtf8(e.what()),
                       TarvexToastType::error);
            co_return;
        }
        if (self) co_await self->markStale(true);
    }

    QCoro::Task<void> removeEmote(QString name) {
        QPointer<EmotesTab> self(this);
        try {
            auto removing = api::removeServerEmote(_serverId.toStdString(), name.toStdString());
            co_await removing;
        } catch (const std::exception& e) {
            adminToast(self, QStringLiteral("Failed: ") + QString::fromUtf8(e.what()),
                       TarvexToastType::error);
            co_return;
        }
        if (self) co_await self->markStale(false);
    }

    QCoro::Task<void> removeSticker(QString hash) {
        QPointer<EmotesTab> self(this);
        try {
            auto removing = api::removeServerSticker(_serverId.toStdString(), hash.toStdString());
            co_await removing;
        } catch (const std::exception& e) {
            adminToast(self, QStringLiteral("Failed: ") + QString::fromUtf8(e.what()),
                       TarvexToastType::error);
            co_return;
        }
        if (self) co_await self->markStale(true);
    }

    AppState& _state;
    QString _serverId;
    QVBoxLayout* _column = nullptr;
    EmoteThumbs* _thumbs = nullptr;
    std::shared_ptr<FutureNotifier<std::uint32_t>> _mask;
    std::shared_ptr<ServerEmotesNotifier> _emoteSet;
    std::shared_ptr<ServerStickersNotifier> _stickerSet;
    std::vector<wire::ServerEmote> _emotes;
    std::vector<wire::ServerSticker> _stickers;
    int _stickerLimit = 50;
};

}  // namespace

QWidget* makeEmotesTab(AppState& state, const QString& serverId) {
    return new EmotesTab(state, serverId);
}

}  // namespace tarvex
