/*
 * Offers the peer's unwatched screen share as a card and takes the card away when there is nothing
 * to offer. Changes of the call or profile state run rebuild, which works out the offer from that
 * state and the dismissed flag, then keeps, replaces or removes the card. Watch starts a call task
 * and hands the peer on through onWatch; Dismiss sets the flag and runs rebuild. Listeners hear
 * offerChanged and then read offers, so the fields are written before the signal goes out.
 */
#include "call_share_banner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/detached_task.h"
#include "app/providers/app_state.h"
#include "app/providers/people/profile_provider.h"
#include "share_text.h"
#include "tarvex/log_area.h"
#include "theme/tarvex_theme.h"
#include "ui/components/kit_icon_view.h"
#include "ui/components/tarvex_avatar.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_pressable.h"

namespace tarvex {

namespace {

// The peer's share this banner offers: sharing in the live call and not watched.
bool unwatchedShare(const CallState& call) {
    return call.isLive() && call.peerId && call.remoteScreenSharing && !call.watchingRemoteShare;
}

}  // namespace

CallShareBanner::CallShareBanner(AppState& state, QWidget* parent) : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("callShareBanner"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _state.callProvider().observe(this, [this](const CallState&) { rebuild(); });
    // The profile state matters because the card's text contains the peer's display name: a name
    // that changes while the share is offered replaces the card.
    connect(&_state.profileProvider(), &StateHolder::changed, this, &CallShareBanner::rebuild);
}

bool CallShareBanner::offers() const {
    return _offered;
}

QString CallShareBanner::text() const {
    return _text;
}

void CallShareBanner::rebuild() {
    const CallState& call = _state.callProvider().state();
    // A dismissal lasts until that share ends.
    if (!call.isLive() || !call.remoteScreenSharing) _dismissed = false;
    const bool offered = unwatchedShare(call) && !_dismissed;
    const QString peer = call.peerId.value_or(QString());
    const QString name =
        offered ? QString::fromStdString(displayNameFor(_state.profileProvider().state(), peer.toStdString()))
                : QString();
    const QString text = offered ? name + QStringLiteral(" is sharing their screen") : QString();
    const bool changed = offered != _offered;
    // Keeps the card when the offer, text and quality label are the same, so unrelated call
    // changes neither replace its buttons nor emit the signal. A missing label counts as an empty
    // one.
    if (_card && offered && text == _text &&
        _card->property("label") == call.remoteScreenShareLabel.value_or(QString()))
        return;
    _offered = offered;
    _text = text;
    if (_card) {
        // A press of its own buttons may lead here: the old card goes once the event is over.
        _card->hide();
        _card->deleteLater();
        _card = nullptr;
        _watch = nullptr;
        _dismiss = nullptr;
    }
    if (offered) {
        const TarvexTheme& theme = TarvexTheme::of(this);
        _card = new ShareBackdrop(theme.surface, {}, this);
        // Remembered on the card for the comparison at the next rebuild.
        _card->setProperty("label", call.remoteScreenShareLabel.value_or(QString()));
        _card->setMaximumWidth(420);
        auto* line = new QHBoxLayout(_card);
        line->setContentsMargins(10, 8, 10, 8);
        line->setSpacing(6);
        line->addWidget(new KitIconView(KitIcon::screenShare, &TarvexTheme::textSecondary, 14, _card));
        line->addWidget(
            new TarvexAvatar(TarvexAvatar::Options{.peerId = peer, .size = 18, .name = name}, _card));
        QLabel* label = shareText(text, 12, theme.textPrimary, false, _card);
        label->setMinimumWidth(40);
        line->addWidget(label, 1);
        if (call.remoteScreenShareLabel)
            line->addWidget(shareText(*call.remoteScreenShareLabel, 11, theme.textMuted, false, _card));
        CallNotifier* calls = &_state.callProvider();
        _watch = new TarvexButton(
            QStringLiteral("Watch"), TarvexButtonVariant::filled,
            [this, calls, peer] {
                startDetached(calls->screenShare().watchRemoteScreenShare(), logs::call(u"Watch failed: "));
                if (onWatch) onWatch(peer);
            },
            _card);
        _watch->setCompact(true);
        _watch->setObjectName(QStringLiteral("watchCallShare"));
        line->addWidget(_watch);
        TarvexPressable::Options options;
        options.semanticLabel = QStringLiteral("Dismiss share notification");
        options.onTap = [this] {
            // The flag comes first: rebuild then finds nothing to offer, removes the card and
            // emits offerChanged.
            _dismissed = true;
            rebuild();
        };
        auto* dismiss = new TarvexPressable(new KitIconView(KitIcon::close, &TarvexTheme::textSecondary, 12),
                                            options, _card);
        dismiss->setToolTip(QStringLiteral("Dismiss"));
        _dismiss = dismiss;
        line->addWidget(dismiss);
        layout()->addWidget(_card);
        _card->show();
    }
    adjustSize();
    // Emitted for a replaced card as well as for a changed offer, since a new name or label can
    // change the banner's size. Staying without an offer emits nothing.
    if (changed || offered) emit offerChanged();
}

}  // namespace tarvex

#include "moc_call_share_banner.cpp"
