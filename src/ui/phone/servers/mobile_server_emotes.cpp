/*
 * Builds one server's emote page from two watched values, the viewer's permission mask and the
 * server's emote set. The constructor lays out what stays for the page's life: the header
 * controls, the emote column, the rule and the stickers section. A change of either value runs
 * `rebuild`, which updates the header controls in place and refills the emote column alone through
 * `emoteRow`. Adding and removing run as detached tasks that may outlast the page, so they hold a
 * guarded pointer to it.
 */
#include "ui/phone/servers/mobile_server_emotes.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "app/detached_task.h"
#include "app/models/qt_text.h"
#include "app/providers/app_state.h"
#include "ui/common/people/person_marks.h"
#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/chat/pickers/emote_thumbs.h"
#include "ui/components/kit_icon_view.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/phone/phone_parts.h"
#include "ui/phone/servers/server_page_parts.h"
#include "ui/phone/settings/phone_settings_parts.h"
#include "ui/settings/server_emote_parts.h"

namespace tarvex {

namespace {

constexpr int kPhoneEmoteSide = 28;

// An emote's line: `surfaceAlt` with a `border` outline and small corners.
class EmoteRowBox : public QWidget {
  protected:
    // The theme is read at each paint, so the box takes a new theme's colours at its next repaint
    // without being rebuilt.
    void paintEvent(QPaintEvent*) override {
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        QPainter p(this);
        paintPhoneBox(p, rect(), theme.surfaceAlt, theme.radiusSm);
    }
};

}  // namespace

MobileServerEmotes::MobileServerEmotes(AppState& state, const QString& serverId, QWidget* parent)
    : QWidget(parent), _state(state), _serverId(serverId) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    // One picture source serves the emote rows and the stickers section, so it has to exist before
    // both. Its size follows the pixel ratio read at this moment: a ratio of 2 hands 56 * 2 = 112
    // to `ipx`.
    _thumbs = new EmoteThumbs(state.emoteLibrary(), KitScale::ipx(56 * devicePixelRatioF()), serverId, this);
    // The header is a child of the page but goes into none of its layouts; whoever calls
    // `headerControls` places it.
    _header = new QWidget(this);
    auto* bar = new QHBoxLayout(_header);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(8);
    _counter = phoneLabel(QString(), TarvexTypography::caption(), &TarvexTheme::textMuted, _header);
    _counter->setObjectName(QStringLiteral("emoteCounter"));
    bar->addWidget(_counter);
    _addIcon = new KitIconView(KitIcon::plus, &TarvexTheme::accent, 22);
    QPointer<QWidget> self(this);
    AppState* s = &state;
    _add = new TarvexPressable(
        _addIcon, {.onTap = [self, s, serverId] { startDetached(addServerEmoteFlow(self, s, serverId)); },
                   .cornerRadius = theme.radiusSm,
                   .padding = QMargins(4, 4, 4, 4),
                   .semanticLabel = QStringLiteral("Add emote")});
    _add->setObjectName(QStringLiteral("emoteAdd"));
    bar->addWidget(_add);
    QVBoxLayout* page = serverPageColumn(this, 0);
    page->setContentsMargins(12, 12, 12, 12);
    // The emote rows are rebuilt in a layout of their own, so the stickers below keep their state.
    _column = new QVBoxLayout();
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(4);
    page->addLayout(_column);
    page->addSpacing(24);
    QWidget* line = borderRule(nullptr);
    line->setObjectName(QStringLiteral("emotesRule"));
    line->setFixedHeight(1);
    page->addWidget(line);
    page->addSpacing(16);
    page->addWidget(new ServerStickersSection(state, serverId, _thumbs));
    page->addStretch(1);
    _mask = state.myPermissionsProvider().watch(serverId);
    _emoteSet = state.emoteLibrary().serverEmotesProvider.watch(serverId);
    connect(_mask.get(), &StateHolder::changed, this, [this] { rebuild(); });
    connect(_emoteSet.get(), &StateHolder::changed, this, [this] { rebuild(); });
    // The connections report later changes only, so the first fill is a direct call. It comes last
    // because `rebuild` reads `_mask` and `_emoteSet` and writes to the header controls and
    // `_column`.
    rebuild();
}

void MobileServerEmotes::rebuild() {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    // Before a value arrives the set reads as empty and the mask as 0, so the counter starts at 0
    // and the empty text stands in the column until a change comes.
    const std::vector<wire::ServerEmote> emotes = _emoteSet->state().valueOr({});
    const bool manage = mayManageEmotes(_mask->state().valueOr(0));
    const bool canAdd = mayAddEmote(int(emotes.size()));
    _counter->setText(QStringLiteral("%1 / %2").arg(emotes.size()).arg(kServerEmoteLimit));
    _add->setVisible(manage);
    _add->setEnabled(canAdd);
    // At the limit a manager still sees the control, greyed and disabled. The attribute also lets
    // a press pass to what lies behind, and it has to be cleared again when an emote goes and
    // `canAdd` turns true.
    _add->setAttribute(Qt::WA_TransparentForMouseEvents, !canAdd);
    _addIcon->set(KitIcon::plus, canAdd ? theme.accent : theme.textMuted);
    clearPhoneLayout(_column);
    QLabel* caption =
        phoneLabel(emotesCaption(), TarvexTypography::caption(), &TarvexTheme::textSecondary, nullptr);
    caption->setWordWrap(true);
    caption->setObjectName(QStringLiteral("emotesCaption"));
    _column->addWidget(caption);
    _column->addSpacing(12);
    if (emotes.empty()) {
        _column->addSpacing(24);
        QLabel* empty = phoneLabel(emotesEmptyText(manage), TarvexTypography::caption(),
                                   &TarvexTheme::textMuted, nullptr);
        empty->setAlignment(Qt::AlignCenter);
        empty->setWordWrap(true);
        empty->setObjectName(QStringLiteral("emotesEmpty"));
        _column->addWidget(empty);
        return;
    }
    for (const auto& emote : emotes) _column->addWidget(emoteRow(emote, manage));
}

// The row is made without a parent and gets the page as one when `rebuild` adds it to `_column`.
QWidget* MobileServerEmotes::emoteRow(const wire::ServerEmote& emote, bool manage) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    const QString name = q(emote.name);
    auto* box = new EmoteRowBox();
    box->setObjectName(QStringLiteral("emote-") + name);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(0);
    row->addWidget(new ServerAssetPicture(_thumbs, q(emote.hash), kPhoneEmoteSide));
    row->addSpacing(12);
    row->addWidget(phoneElidedLabel(':' + name + ':', TarvexTypography::body(), &TarvexTheme::textPrimary),
                   1);
    if (emote.animated) {
        row->addWidget(phoneLabel(QStringLiteral("GIF"), TarvexTypography::caption().withWeight(600),
                                  &TarvexTheme::textMuted, nullptr));
        row->addSpacing(8);
    }
    if (manage) {
        QPointer<QWidget> self(this);
        AppState* s = &_state;
        // The tap can come long after this call, so it holds copies of the id and name rather than
        // the `emote` reference, which points into a list local to `rebuild`.
        const QString serverId = _serverId;
        auto* remove = new TarvexPressable(
            new KitIconView(KitIcon::trash, &TarvexTheme::danger, 18),
            {.onTap = [self, s, serverId,
                       name] { startDetached(removeServerEmoteFlow(self, s, serverId, name)); },
             .cornerRadius = theme.radiusSm,
             .padding = QMargins(8, 8, 8, 8),
             .semanticLabel = QStringLiteral("Remove emote ") + name});
        remove->setObjectName(QStringLiteral("emoteRemove:") + name);
        row->addWidget(remove);
    }
    return box;
}

}  // namespace tarvex

#include "moc_mobile_server_emotes.cpp"
