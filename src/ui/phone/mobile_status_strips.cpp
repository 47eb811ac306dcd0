/*
 * Builds the tappable strips for a running call and a joined voice channel, and the phone's typing
 * bar. A strip knows nothing of calls: a small closure turns the holder's state into an optional
 * line, runs once at creation and again on each change, and the strip shows or hides itself by
 * whether there is a line. Taps work out their target when they happen, from the page's navigator
 * and, for voice, from the state of that moment. The typing bar changes only how the line is
 * painted; its text and phase come from TypingLine.
 */
#include "ui/phone/mobile_status_strips.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include "app/providers/app_state.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/chat/panes/conversation_pane.h"
#include "ui/chat/panes/conversation_pane_widgets.h"
#include "ui/chat/text/message_list_rules.h"
#include "ui/components/kit_icon_view.h"
#include "ui/phone/calls/phone_call_routes.h"
#include "ui/phone/phone_parts.h"
#include "ui/phone/phone_rules.h"
#include "ui/routes/screen_registry.h"

namespace tarvex {

namespace {

// A full-width row tinted with the success colour: a dot, the line (cut with an ellipsis) and
// "Tap to return"; hidden without a line.
class StatusStrip : public PhoneRow {
  public:
    explicit StatusStrip(const QString& name, QWidget* parent) : PhoneRow(parent) {
        setObjectName(name);
        const TarvexTheme& theme = TarvexTheme::of(this);
        QColor soft = theme.success;
        soft.setAlphaF(0.7);
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(16, 8, 12, 8);
        line->setSpacing(8);
        // This child paints nothing itself: it reserves the space in the layout, and the strip's
        // paintEvent draws the circle at its geometry.
        auto* dot = new QWidget(this);
        dot->setFixedSize(8, 8);
        dot->setObjectName(QStringLiteral("stripDot"));
        line->addWidget(dot);
        _text =
            phoneLabel(QString(), TarvexTypography::bodySmall().withWeight(600), &TarvexTheme::success, this);
        _text->setObjectName(QStringLiteral("stripText"));
        // Without this the label would ask for the width of its whole text, and a long name could
        // keep the row from shrinking to the screen.
        _text->setMinimumWidth(1);
        line->addWidget(_text, 1);
        line->addWidget(phoneLabel(QStringLiteral("Tap to return"), TarvexTypography::caption(),
                                   ThemeInk(&TarvexTheme::success, 0.7), this));
        line->addWidget(new KitIconView(KitIcon::chevronRight, soft, 12, this));
        hide();
    }

    // No value hides the strip, while a present but empty string would still show it. Screen
    // readers get the full line even when the visible one is cut.
    void setLine(const std::optional<QString>& text) {
        _full = text.value_or(QString());
        setAccessibleName(_full);
        setVisible(text.has_value());
        elide();
    }
    QString line() const { return _full; }

  protected:
    void paintEvent(QPaintEvent*) override {
        const TarvexTheme& theme = TarvexTheme::of(this);
        QPainter p(this);
        QColor fill = theme.success;
        fill.setAlphaF(0.1);
        p.fillRect(rect(), fill);
        QColor border = theme.success;
        border.setAlphaF(0.3);
        p.fillRect(QRect(0, height() - 1, width(), 1), border);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(theme.success);
        if (auto* dot = findChild<QWidget*>(QStringLiteral("stripDot"))) p.drawEllipse(dot->geometry());
    }
    // The cut depends on the label's width, so it is made again from the full line; a row that
    // grows gets its words back.
    void resizeEvent(QResizeEvent* event) override {
        PhoneRow::resizeEvent(event);
        elide();
    }

  private:
    void elide() {
        const int room = std::max(1, _text->width());
        _text->setText(_text->fontMetrics().elidedText(_full, Qt::ElideRight, room));
    }

    QLabel* _text;
    QString _full;
};

// The phone's typing bar: three dots in the accent colour rising in turn on the shared phase,
// then the line in the secondary text colour, over the page's own background.
class PhoneTypingBar : public TypingLine {
  public:
    explicit PhoneTypingBar(QWidget* parent) : TypingLine(parent) {
        setObjectName(QStringLiteral("phoneTypingBar"));
        setFixedHeight(26);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const TarvexTheme& theme = TarvexTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        constexpr int kLeft = 16, kDot = 5, kGap = 3;
        for (int i = 0; i < 3; ++i) {
            // Maps a dot opacity of 0.4 to 0 and of 1.0 to 1. At 0.7 the lift is 0.5, so the dot
            // is drawn with an alpha of 0.675 and 1 pixel above its resting place.
            const double lift = (typingDotOpacity(i, phase()) - 0.4) / 0.6;
            QColor c = theme.accent;
            c.setAlphaF(float(0.35 + 0.65 * lift));
            p.setBrush(c);
            const double y = height() / 2.0 - kDot / 2.0 - 2.0 * lift;
            p.drawEllipse(QRectF(kLeft + i * (kDot + kGap), y, kDot, kDot));
        }
        // The dots start at 16, 24 and 32, which puts the text at 16 + 24 + 6 = 46. In a bar 360
        // wide that leaves 298 for the line, with 16 free at the right.
        const int textLeft = kLeft + 3 * (kDot + kGap) + 6;
        p.setFont(TarvexTypography::caption().font());
        p.setPen(theme.textSecondary);
        const QString shown =
            p.fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, width() - textLeft - 16));
        p.drawText(QRect(textLeft, 0, width() - textLeft - 16, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   shown);
    }
};

}  // namespace

void addPhoneTypingBar(ConversationPane& pane) {
    pane.replaceTypingLine(new PhoneTypingBar(&pane));
}

// With index 1 and a peer the call strip goes in at 1 and the voice strip at 2; without a peer the
// voice strip takes 1. The callbacks outlive this call and hold plain pointers, so state, registry
// and context must outlive the strips.
void addPhoneStatusStrips(QWidget* page, QVBoxLayout* column, int index, AppState& state,
                          ScreenRegistry& registry, ScreenContext& context,
                          const std::optional<QString>& peerId) {
    AppState* s = &state;
    ScreenRegistry* screens = &registry;
    ScreenContext* ctx = &context;
    if (peerId) {
        auto* call = new StatusStrip(QStringLiteral("callStatusStrip"), page);
        const QString peer = *peerId;
        const auto follow = [call, s, peer] {
            call->setLine(
                callStripText(s->callProvider().state(), peer, s->peerDirectory().displayNameFor(peer)));
        };
        follow();
        QObject::connect(&state.callProvider(), &StateHolder::changed, call, follow);
        // The line contains the person's display name, so a profile change has to refresh it even
        // when the call itself stays the same. Both connections end with the strip, their context
        // object.
        QObject::connect(&state.profileProvider(), &StateHolder::changed, call, follow);
        // The navigator is looked up at the tap, since the page may not be on a stack yet while it
        // is being built; without one the tap does nothing.
        call->onTap = [page, screens, ctx, peer] {
            if (MobileNavigator* navigator = phoneNavigatorOf(page))
                pushPhoneCallRoute(*navigator, *screens, *ctx, phoneCallRoute(peer));
        };
        column->insertWidget(index++, call);
    }
    auto* voice = new StatusStrip(QStringLiteral("voiceStatusStrip"), page);
    const auto follow = [voice, s] { voice->setLine(voiceStripText(s->voiceChannelProvider().state())); };
    follow();
    QObject::connect(&state.voiceChannelProvider(), &StateHolder::changed, voice, follow);
    voice->onTap = [page, s, screens, ctx] {
        // Read afresh, because the user may have changed channel or left since the strip was made.
        const VoiceChannelState& now = s->voiceChannelProvider().state();
        if (!now.currentServerId || !now.currentChannelId) return;
        if (MobileNavigator* navigator = phoneNavigatorOf(page))
            pushPhoneCallRoute(
                *navigator, *screens, *ctx,
                phoneVoiceRoute(*now.currentServerId, *now.currentChannelId, voiceStripChannelName(now)));
    };
    column->insertWidget(index, voice);
}

}  // namespace tarvex
