// The Emotes tab: the server's custom emotes and its stickers; members with Manage Emotes add and
// remove them.

#include <QPointer>
#include <QVBoxLayout>

#include "admin_parts.h"
#include "admin_tabs.h"
#include "app/detached_task.h"
#include "app/models/qt_text.h"
#include "app/providers/app_state.h"
#include "server_emote_parts.h"
#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "ui/chat/pickers/emote_thumbs.h"
#include "ui/components/tarvex_button.h"

namespace tarvex {

namespace {

constexpr int kEmoteSide = 32;
// The side from which the shared thumbnail store is sized. That one store serves the emote rows,
// drawn at kEmoteSide, as well as the stickers section.
constexpr int kThumbSide = 56;

// Redraws the emote list from two watched holders, the user's permission mask and the server's
// emote set. The buttons only start detached flows; the list changes when the emote holder reports
// a change, not when a button is pressed.
class EmotesTab : public QWidget {
  public:
    EmotesTab(AppState& state, const QString& serverId) : _state(state), _serverId(serverId) {
        // Created first because both the stickers section and rebuild() use it. The side is
        // multiplied by the screen's pixel ratio, so 56 becomes 112 at a ratio of 2 before
        // KitScale is applied.
        _thumbs = new EmoteThumbs(state.emoteLibrary(), KitScale::ipx(kThumbSide * devicePixelRatioF()),
                                  serverId, this);
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        QVBoxLayout* page = nullptr;
        outer->addWidget(adminPage(&page));
        // The emotes get a nested layout of their own: rebuild() clears only this one and leaves
        // the spacing and the stickers section below it in place.
        _column = new QVBoxLayout();
        page->addLayout(_column);
        page->addSpacing(24);
        page->addWidget(new ServerStickersSection(state, serverId, _thumbs));
        _mask = state.myPermissionsProvider().watch(serverId);
        connect(_mask.get(), &StateHolder::changed, this, [this] { rebuild(); });
        // The set is the server's replicated state: a change by any manager reaches this holder
        // through the event hub, and this tab's own changes mark it stale.
        _emoteSet = state.emoteLibrary().serverEmotesProvider.watch(serverId);
        connect(_emoteSet.get(), &StateHolder::changed, this, [this] { rebuild(); });
        // Both holders must be set by now, as rebuild() dereferences them.
        rebuild();
    }

  private:
    void rebuild() {
        // A set that has not loaded counts as empty: the counter starts at 0 and the empty text is
        // shown until the holder changes.
        const std::vector<wire::ServerEmote> emotes = _emoteSet->state().valueOr({});
        clearLayout(_column);
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        // An unknown mask becomes 0, no permissions, so the add and remove buttons appear only
        // once the permission is known.
        const bool manage = mayManageEmotes(_mask->state().valueOr(0));
        _column->addWidget(
            adminRow({adminText(QStringLiteral("Custom Emotes"), 15, theme.textPrimary, 600, false), nullptr,
                      adminText(QStringLiteral("%1 / %2").arg(emotes.size()).arg(kServerEmoteLimit), 11,
                                theme.textMuted, 400, false)}));
        _column->addWidget(adminText(emotesCaption(), 12, theme.textSecondary));
        // The flows are detached and can outlast this tab, so they get a guarded pointer and
        // copies instead of `this`. The AppState pointer is not guarded: the state has to outlive
        // every running flow.
        QPointer<QWidget> self(this);
        AppState* s = &_state;
        const QString serverId = _serverId;
        if (manage) {
            auto* add = new TarvexButton(
                QStringLiteral("Add emote"), TarvexButtonVariant::outline,
                [self, s, serverId] { startDetached(addServerEmoteFlow(self, s, serverId)); });
            add->setObjectName(QStringLiteral("emote-add"));
            // At the limit the button stays visible but disabled, next to the counter that
            // explains why.
            add->setEnabled(mayAddEmote(int(emotes.size())));
            _column->addWidget(adminRow({add, nullptr}));
        }
        if (emotes.empty()) _column->addWidget(adminText(emotesEmptyText(manage), 12, theme.textMuted));
        for (const auto& emote : emotes) {
            const QString name = q(emote.name);
            auto* row = adminRow(
                {new ServerAssetPicture(_thumbs, q(emote.hash), kEmoteSide),
                 adminText(':' + name + ':', 13, theme.textPrimary, 400, false),
                 emote.animated ? adminText(QStringLiteral("GIF"), 11, theme.textMuted, 600, false) : nullptr,
                 nullptr});
            row->setObjectName(QStringLiteral("emote-") + name);
            // The remove button is appended to the finished row, which keeps it last and leaves
            // the rest of the row the same for members who may not manage emotes.
            if (manage) {
                auto* remove = new TarvexButton(
                    QStringLiteral("Remove"), TarvexButtonVariant::ghost, [self, s, serverId, name] {
                        startDetached(removeServerEmoteFlow(self, s, serverId, name));
                    });
                remove->setDestructive(true);
                remove->setObjectName(QStringLiteral("emote-remove-") + name);
                row->layout()->addWidget(remove);
            }
            _column->addWidget(row);
        }
    }

    AppState& _state;
    QString _serverId;
    QVBoxLayout* _column = nullptr;
    EmoteThumbs* _thumbs = nullptr;
    std::shared_ptr<FutureNotifier<std::uint32_t>> _mask;
    std::shared_ptr<ServerEmotesNotifier> _emoteSet;
};

}  // namespace

QWidget* makeEmotesTab(AppState& state, const QString& serverId) {
    return new EmotesTab(state, serverId);
}

}  // namespace tarvex
