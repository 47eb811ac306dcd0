/*
 * Turns a MemberPanelState into widgets. setState stores the state and calls rebuild, which
 * compares a fingerprint of the content with the previous one and, on a difference, replaces the
 * header's content and the body. serverBody or peerBody fills the new body with rows and dividers
 * and logs each one as text in _rows. Dividers paint their own line and follow the shared shimmer
 * clock only while shown and sweeping. Presses, menu requests and collapse toggles leave as
 * signals; the panel does not collapse a group itself but shows whatever the next state says.
 */
#include "shell/people/member_panel.h"
#include "app/providers/app_state.h"
#include "theme/emoji_text.h"
#include "ui/components/elided_label.h"
#include "ui/components/tarvex_ui_scale.h"

#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include "ui/common/frame/bare_scroll_area.h"
#include "app/reduce_motion_controller.h"
#include "app/shared_tickers.h"
#include "ui/components/discard_later.h"
#include "ui/common/people/person_marks.h"
#include "ui/common/frame/shell_glyph.h"
#include "ui/common/frame/shell_motion.h"
#include "ui/common/shell_rules.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/animations/kit_curves.h"
#include "ui/components/context_menu_target.h"
#include "ui/components/overlay_anchor.h"
#include "ui/components/tarvex_avatar.h"

namespace tarvex {

namespace {

// Doubles as a marker: MemberRow compares a line's colour with this one to pick the font size, so
// another kind of line given the same colour would be set in the smaller size too.
constexpr QColor kTwitchColor{0x91, 0x46, 0xFF};

QLabel* line(const QString& text, const TextStyle& style, const QColor& color, QWidget* parent) {
    auto* label = new ElidedLabel(text, parent);
    PanelScale::setFont(label, style);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    // Names and other texts are shown literally; with Qt's automatic detection, a name holding
    // HTML tags would be rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// One person: avatar with its presence badge (or the syncing glyph), the name and the lines under it.
class MemberRow : public QWidget {
  public:
    // lines and colors run in parallel, so colors needs an entry for every line. Presence and
    // syncing are fixed for the row's life; a change in either reaches the screen as a new row
    // made by the panel's rebuild.
    MemberRow(const QString& peerId, const QString& name, const QStringList& lines,
              const QList<QColor>& colors, bool online, bool syncing, QWidget* parent)
        : QWidget(parent), _online(online), _syncing(syncing) {
        const TarvexTheme& theme = TarvexTheme::of(this);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 4, 8, 4);
        row->setSpacing(8);
        _avatar = new TarvexAvatar(avatarOptions(peerId, 28, name), this);
        PanelScale::setFixedSize(_avatar, 28, 28);
        row->addWidget(_avatar, 0, Qt::AlignVCenter);
        auto* text = new QVBoxLayout();
        text->setSpacing(0);
        auto* title = line(name, TarvexTypography::caption().withSize(12), theme.textPrimary, this);
        // With no minimum width and an ignored size hint, a long name takes the width the row has
        // left and is elided instead of widening the panel.
        title->setMinimumWidth(0);
        title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        text->addWidget(title);
        for (int i = 0; i < lines.size(); ++i) {
            // The first line is set at 10 and later ones at 9, but a Twitch line is 9 even when it
            // comes first: a role badge plus a Twitch name gives 10 and 9, a Twitch name alone
            // gives 9.
            text->addWidget(line(
                lines[i], TarvexTypography::caption().withSize(i == 0 && colors[i] != kTwitchColor ? 10 : 9),
                colors[i], this));
        }
        row->addLayout(text, 1);
        setAccessibleName(name);
        setCursor(Qt::PointingHandCursor);
        // The syncing glyph turns once every 1500 ms; with motion reduced it stands still.
        if (_syncing && ReduceMotionController::duration(1500) > 0) {
            // The row owns the animation, which loops until the row is destroyed. The motion
            // setting is read only here, so a change to it reaches a row when that row is next
            // made.
            auto* turn = new QVariantAnimation(this);
            turn->setStartValue(0.0);
            turn->setEndValue(360.0);
            turn->setDuration(1500);
            turn->setLoopCount(-1);
            connect(turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
                _angle = v.toDouble();
                update();
            });
            turn->start();
        }
    }

    // Set by the panel after construction; while it is empty a click does nothing.
    std::function<void()> onPress;

  protected:
    // Acts on release, and only inside the row, so dragging off the row before letting go cancels
    // the press.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onPress)
            onPress();
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const double s = PanelScale::of(this);
        p.scale(s, s);
        p.setRenderHint(QPainter::Antialiasing);
        const TarvexTheme& theme = TarvexTheme::of(this);
        // The avatar's geometry is in widget pixels while the painter is already scaled, hence the
        // division by s. At scale 1 an avatar from x 8 to 36 gets a badge square from 29 to 39,
        // reaching 3 past its edge.
        const QRectF a(QPointF(_avatar->geometry().topLeft()) / s, QSizeF(_avatar->size()) / s);
        const QRectF dot = paintPresenceDisc(p, theme, QRectF(a.right() - 7, a.bottom() - 7, 10, 10));
        // Syncing takes the place of presence: the badge shows the arc or the dot, not both.
        if (_syncing) {
            // Qt counts arc angles in sixteenths of a degree. The arc spans 290 degrees, which
            // leaves a gap of 70 that makes the turning visible.
            p.setPen(QPen(theme.accent, 1.4));
            p.setBrush(Qt::NoBrush);
            // Clockwise: the arc's start moves against Qt's counter-clockwise angles.
            p.drawArc(dot, static_cast<int>((30 - _angle) * 16), 290 * 16);
        } else {
            paintPresenceDot(p, theme, dot, _online);
        }
    }

  private:
    TarvexAvatar* _avatar;
    bool _online;
    bool _syncing;
    // Degrees turned so far, from 0 to 360. It stays 0 when no animation was started, which leaves
    // the arc at its starting position.
    double _angle = 0;
};

}  // namespace

// Label, count and collapsed state never change after construction; the panel makes a new divider
// to show new values. Only the sweep can be switched later.
MemberDivider::MemberDivider(const QString& label, int count, bool glow, std::optional<QColor> glowColor,
                             bool collapsible, bool collapsed, QWidget* parent)
    : QWidget(parent),
      _label(label),
      _count(count),
      _glow(glow),
      _glowColor(glowColor),
      _collapsible(collapsible),
      _collapsed(collapsed) {
    PanelScale::setFixedHeight(this, 28);
    if (_collapsible) {
        // Focus comes by Tab and not by a click, so the focus ring painted below appears for
        // keyboard users and not after each mouse press.
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName((_collapsed ? QStringLiteral("Expand ") : QStringLiteral("Collapse ")) + _label +
                          QStringLiteral(", ") + QString::number(_count) + QStringLiteral(" members"));
    }
}

// Turns the phase into a there-and-back movement: b rises from 0 to 1 over the first half and
// falls back over the second. The stretch to -0.2 to 1.2 lets the bright band run off both ends.
// At phase 0.25 the stops are 0.35, 0.5 and 0.65; at phase 0 all three clamp to 0, and at phase
// 0.5 all three clamp to 1.
std::array<double, 3> MemberDivider::glowStops(double phase) {
    const double b = phase < 0.5 ? 2 * phase : 2 - 2 * phase;
    const double t = KitCurves::easeInOut().valueForProgress(b) * 1.4 - 0.2;
    return {std::clamp(t - 0.15, 0.0, 1.0), std::clamp(t, 0.0, 1.0), std::clamp(t + 0.15, 0.0, 1.0)};
}

// Turning the sweep off stops listening before the phase is put back to rest. Turning it on while
// hidden only records the wish; showEvent starts the listening.
void MemberDivider::setSweeping(bool sweeping) {
    if (sweeping == _sweeping) return;
    _sweeping = sweeping;
    if (!_sweeping) {
        unlisten();
        _phase = kRestingPhase;
        update();
    } else if (isVisible()) {
        listen();
    }
}

void MemberDivider::listen() {
    // A nonzero _listener means a registration is already held, so a second call, for example from
    // showEvent after setSweeping, does not register twice. Dividers without a glow never listen.
    if (!_glow || !_sweeping || _listener) return;
    _listener = SharedTickers::instance().shimmer().listen(this, [this](double phase) {
        _phase = phase;
        // The line alone: the label and the count stay as they were painted.
        update(_line.isEmpty() ? rect() : _line);
    });
}

void MemberDivider::unlisten() {
    if (_listener) SharedTickers::instance().shimmer().unlisten(_listener);
    // Zero marks that nothing is held, which lets the next listen register again.
    _listener = 0;
}

void MemberDivider::showEvent(QShowEvent*) {
    listen();
}

// _sweeping stays set, so a hidden divider costs no ticks and resumes when it is shown again.
void MemberDivider::hideEvent(QHideEvent*) {
    unlisten();
}

// A full paint lays out chevron, label, line and count from scratch and remembers where the line
// went in _line and _rule. A repaint confined to _line reuses those two. Until the first full
// paint has stored them _line is empty, which forces the long way.
void MemberDivider::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QRectF area = PanelScale::scalePainter(p, this);
    p.setRenderHint(QPainter::Antialiasing);
    const TarvexTheme& theme = TarvexTheme::of(this);
    if (_glow && !_line.isEmpty() && _line.contains(event->rect())) {
        // A sweep step: the line again, without measuring or drawing any text.
        paintGlow(p, _rule, theme);
        return;
    }
    // x is the left edge of what comes next, in panel-scaled units. It moves on by 16 for the
    // chevron, which is 12 wide with a gap of 4, and by 8 after the label.
    double x = 10;
    const double mid = area.height() / 2.0;
    if (_collapsible) {
        paintShellGlyph(p, _collapsed ? ShellGlyph::chevronRight : ShellGlyph::chevronDown,
                        QRectF(x, mid - 6, 12, 12), theme.textSecondary);
        x += 16;
    }
    // Fonts are made at scale 1.0 because the painter already carries the panel's scale; a scaled
    // font would be enlarged twice.
    const QFont labelFont =
        TarvexTypography::caption().withSize(11).withWeight(600).withLetterSpacing(0.8).font(1.0);
    p.setFont(labelFont);
    p.setPen(theme.textSecondary);
    const double labelWidth = emojiTextAdvance(labelFont, _label);
    drawEmojiText(p, QRectF(x, 0, labelWidth + 1, area.height()), Qt::AlignVCenter | Qt::AlignLeft, _label);
    x += labelWidth + 8;
    const QString count = QString::number(_count);
    const QFont countFont = TarvexTypography::caption().withSize(11).font(1.0);
    const double countWidth = QFontMetricsF(countFont).horizontalAdvance(count);
    // The line ends 8 before the count, which keeps 10 from the right edge. In a width of 200, a
    // collapsible divider with a label of 50 and a count of 7 gets a line from 84 to 175. A label
    // so long that no room is left gets no line.
    const double end = area.width() - 10 - countWidth - 8;
    if (end > x) {
        const QRectF rule(x, mid, end - x, 1);
        // In widget pixels, with room for the glow's soft edge.
        _line = p.transform().mapRect(rule.adjusted(0, -2, 0, 2)).toAlignedRect();
        _rule = rule;
        if (_glow) {
            paintGlow(p, rule, theme);
        } else {
            p.fillRect(rule, theme.border);
        }
    }
    p.setFont(countFont);
    p.drawText(QRectF(area.width() - 10 - countWidth, 0, countWidth + 1, area.height()),
               Qt::AlignVCenter | Qt::AlignRight, count);
    // The ring is inset by 2 so that its 1.5 wide stroke is not cut off at the widget's edge.
    if (hasFocus()) {
        p.setPen(QPen(theme.accent, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(area.adjusted(2, 2, -2, -2), 4, 4);
    }
}

void MemberDivider::paintGlow(QPainter& p, const QRectF& rule, const TarvexTheme& theme) const {
    const QColor glow = _glowColor.value_or(theme.accent);
    const auto stops = glowStops(_phase);
    QLinearGradient gradient(rule.topLeft(), rule.topRight());
    // The order matters when stops coincide, since a later colour replaces an earlier one at the
    // same position. With all three stops at 0 or at 1 the border colour, set last, wins and the
    // line looks plain.
    gradient.setColorAt(stops[0], theme.border);
    gradient.setColorAt(stops[1], withAlpha(glow, 0.5));
    gradient.setColorAt(stops[2], theme.border);
    // The soft edge makes a band 4 high around the line, which is 1 high. It has to stay within
    // the margin of 2 that paintEvent adds to _line, or sweep steps would not repaint all of it.
    p.fillRect(rule.adjusted(0, -1.5, 0, 1.5), withAlpha(glow, 0.2 / 3));
    p.fillRect(rule, gradient);
}

void MemberDivider::mouseReleaseEvent(QMouseEvent* event) {
    if (_collapsible && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit toggled();
}

void MemberDivider::keyPressEvent(QKeyEvent* event) {
    if (_collapsible && isActivationKey(event->key())) {
        emit toggled();
        return;
    }
    // Other keys go to the base class, which ignores them so that they travel on to the parent.
    QWidget::keyPressEvent(event);
}

MemberPanel::MemberPanel(QWidget* parent) : QWidget(parent) {
    setObjectName("memberPanel");
    setAutoFillBackground(true);
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    _header = new QWidget(this);
    PanelScale::setFixedHeight(_header, 48);
    auto* headerRow = new QHBoxLayout(_header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    _headerCaption =
        line(QString(), TarvexTypography::caption(), TarvexTheme::of(this).textSecondary, _header);
    _headerCaption->setContentsMargins(10, 0, 10, 0);
    headerRow->addWidget(_headerCaption);
    _column->addWidget(_header);
    QWidget* rule = borderRule(this);
    rule->setFixedHeight(1);
    _column->addWidget(rule);
    // Has to come last, because rebuild uses the column, the header and its caption. From here on
    // _body is set.
    setState({});
}

// Background colour and width are applied on every call, even when rebuild then finds nothing to
// do, so a change of width alone keeps the existing rows.
void MemberPanel::setState(const MemberPanelState& state) {
    _state = state;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, TarvexTheme::of(this).surface);
    setPalette(palette);
    PanelScale::setFixedWidth(this, state.width);
    rebuild();
}

QString MemberPanel::headerText() const {
    // While the divider exists the caption is hidden and still holds an earlier text, so the
    // divider is asked first.
    if (_headerDivider) return _headerDivider->label() + " " + QString::number(_headerDivider->count());
    return _headerCaption->text();
}

QStringList MemberPanel::rows() const {
    return _rows;
}

QList<MemberDivider*> MemberPanel::dividers() const {
    QList<MemberDivider*> list;
    // Only the body is searched, so the header's "Members" divider is not among the results. A
    // loading body or a message has none.
    if (_body) list = _body->findChildren<MemberDivider*>();
    return list;
}

// Also logs the text in _rows. The stretches of 1 above and 2 below place it higher than the
// middle.
QWidget* MemberPanel::message(const QString& text) {
    _rows << text;
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->addStretch(1);
    auto* label = line(text, TarvexTypography::body(), TarvexTheme::of(this).textSecondary, box);
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
    column->addStretch(2);
    return box;
}

void MemberPanel::rebuild() {
    const MemberListResult result =
        _state.serverId ? serverMemberEntries(_state.members) : MemberListResult{};
    // Nothing is rebuilt unless something the panel shows changed.
    QString print = _state.serverId.value_or(QStringLiteral("-")) + '|' + QString::number(result.loading) +
                    '|' + result.error.value_or(QString()) + '|' + QString::number(result.total);
    for (const MemberListEntry& e : result.entries) {
        if (e.isDivider) {
            print += QStringLiteral("|d%1:%2:%3").arg(e.label).arg(e.count).arg(e.collapsed);
        } else {
            const QString id = QString::fromStdString(e.member.peerId);
            // This covers a member's id, name, role, Twitch names, presence and syncing. Anything
            // new that a row shows has to be added, or a change in it alone would leave the old
            // row on screen.
            print += QStringLiteral("|m%1:%2:%3:%4:%5:%6:%7")
                         .arg(id, _state.names.value(id), QString::fromStdString(e.member.role),
                              QString::fromStdString(e.member.twitchUsername), _state.profileTwitch.value(id))
                         .arg(e.online)
                         .arg(_state.syncing.contains(id));
        }
    }
    // Peers count only when no server is selected; otherwise people coming and going would rebuild
    // a list that does not show them.
    if (!_state.serverId) {
        for (const PeerMemberRow& peer : _state.peers) {
            print += QStringLiteral("|p%1:%2:%3:%4")
                         .arg(peer.identityId, peer.name)
                         .arg(peer.encrypted)
                         .arg(peer.dataChannel);
        }
    }
    // The rows take their colours when they are made: a new theme makes them again.
    print += '|' + TarvexTheme::of(this).textPrimary.name();
    // An equal print keeps the existing widgets, and with them the scroll position, the keyboard
    // focus and running animations.
    if (print == _fingerprint && _body) return;
    _fingerprint = print;

    discardLater(_headerDivider);
    _headerDivider = nullptr;
    // An earlier rebuild may have hidden the caption in favour of the divider; only one of the two
    // is visible at a time.
    _headerCaption->show();
    if (_state.serverId) {
        if (result.loading) {
            _headerCaption->setText(QStringLiteral("Members ..."));
        } else if (result.error) {
            _headerCaption->setText(QStringLiteral("Members ?"));
        } else {
            _headerCaption->hide();
            _headerDivider = new MemberDivider(QStringLiteral("Members"), result.total, false, std::nullopt,
                                               false, false, _header);
            _header->layout()->addWidget(_headerDivider);
        }
    } else {
        _headerCaption->setText(QString());
    }

    // Switching servers fades one list into the next.
    const bool switching = _body && _shownServer != _state.serverId;
    // The picture has to be taken before the old body is discarded. There is no fade on the first
    // build, when no body exists, nor when the same server's list changes.
    const QPixmap before = switching ? snapshot(_body) : QPixmap();
    discardLater(_body);
    // Cleared before the body is built, because the functions that build it append to _rows as
    // they go.
    _rows.clear();
    _body = _state.serverId ? serverBody(result) : peerBody();
    _column->addWidget(_body, 1);
    showRebuilt(this);
    showRebuilt(_header);
    // Updated only after the comparison above; set any earlier, a switch would never be noticed.
    _shownServer = _state.serverId;
    if (switching) crossFade(this, before, _body);
}

// Needs a selected server, since the id is read without a check further down. Loading is tested
// first, then the error, then emptiness, so an unfinished load is not reported as "No members".
QWidget* MemberPanel::serverBody(const MemberListResult& result) {
    const TarvexTheme& theme = TarvexTheme::of(this);
    if (result.loading) {
        _rows << QStringLiteral("loading");
        auto* box = new QWidget(this);
        auto* column = new QVBoxLayout(box);
        auto* spinner = line(QStringLiteral("…"), TarvexTypography::heading(), theme.textSecondary, box);
        spinner->setAlignment(Qt::AlignCenter);
        spinner->setAccessibleName(QStringLiteral("Loading members"));
        column->addWidget(spinner);
        column->addStretch(1);
        return box;
    }
    if (result.error) return message(QStringLiteral("Failed to load members"));
    if (result.entries.empty()) return message(QStringLiteral("No members"));

    // The handlers below keep a copy of this id, so a signal names the server its row was built
    // for even if _state has moved on.
    const QString serverId = *_state.serverId;
    BareScroll scroll = bareScrollArea(this, QBoxLayout::TopToBottom);
    scroll.layout->setContentsMargins(0, 8, 0, 8);
    scroll.layout->setSpacing(0);
    for (const MemberListEntry& e : result.entries) {
        if (e.isDivider) {
            std::optional<QColor> glow;
            // Without a role the colour stays unset and paintGlow falls back to the theme's
            // accent.
            if (e.dividerRole) glow = roleGlowColor(*e.dividerRole, theme);
            auto* divider =
                new MemberDivider(e.label, e.count, e.online, glow, true, e.collapsed, scroll.content);
            divider->setObjectName("div-" + e.label);
            // Members being synced are something to wait for; otherwise the glow rests.
            divider->setSweeping(!_state.syncing.isEmpty());
            // The label is copied because e refers to an entry of the result, which is gone by the
            // time the divider is pressed.
            connect(divider, &MemberDivider::toggled, this,
                    [this, serverId, label = e.label] { emit groupToggled(serverId, label); });
            scroll.layout->addWidget(divider);
            _rows << QStringLiteral("div:%1:%2").arg(e.label).arg(e.count);
            continue;
        }
        const MemberRowText text = memberRowText(e, _state.names, _state.profileTwitch, _state.syncing);
        // id and name refer into text, which lives for this iteration only; the handlers capture
        // id by value and so hold their own copy.
        const QString& id = text.peerId;
        const QString& name = text.name;
        // Filled in pairs to stay in step. The badge goes first because MemberRow sets the first
        // line larger.
        QStringList lines;
        QList<QColor> colors;
        if (text.roleBadge) {
            lines << *text.roleBadge;
            colors << roleLabelColor(text.role, theme);
        }
        if (!text.twitch.isEmpty()) {
            lines << text.twitch;
            colors << kTwitchColor;
        }
        auto* row = new MemberRow(id, name, lines, colors, e.online, text.syncing, nullptr);
        if (!e.online) {
            // The effect covers the whole row, avatar and badge included, so an offline row fades
            // as one.
            auto* faded = new QGraphicsOpacityEffect(row);
            faded->setOpacity(0.5);
            row->setGraphicsEffect(faded);
        }
        auto* target = new ContextMenuTarget(row,
                                             {[this, id, serverId](QPoint anchor) {
                                                  emit memberMenuRequested(id, serverId,
                                                                           globalFromOverlay(this, anchor));
                                              },
                                              QStringLiteral("Member actions")},
                                             scroll.content);
        target->setObjectName("mem-" + id);
        scroll.layout->addWidget(target);
        // Both texts go in with a single arg call, so a name that itself contains %2 is left as it
        // is.
        _rows << QStringLiteral("mem:%1%2").arg(name, e.online ? QString() : QStringLiteral("/off"));
        row->onPress = [this, id, serverId] { emit memberPressed(id, serverId); };
    }
    // Takes up the spare height, so a short list stays at the top instead of spreading out.
    scroll.layout->addStretch(1);
    return scroll.area;
}

// Lists the peers in the order the state gives them, under one fixed divider. All of them count as
// online and none as syncing, and the signals carry an empty server id because no server is
// involved.
QWidget* MemberPanel::peerBody() {
    if (_state.peers.isEmpty()) return message(QStringLiteral("No peers online"));
    const TarvexTheme& theme = TarvexTheme::of(this);
    BareScroll scroll = bareScrollArea(this, QBoxLayout::TopToBottom);
    scroll.layout->setContentsMargins(0, 8, 0, 8);
    scroll.layout->setSpacing(0);
    // setSweeping is not called here, so the glow stays at rest in the middle of the line.
    scroll.layout->addWidget(new MemberDivider(QStringLiteral("Online"), int(_state.peers.size()), true,
                                               std::nullopt, false, false, scroll.content));
    _rows << QStringLiteral("div:Online:%1").arg(_state.peers.size());
    for (const PeerMemberRow& peer : _state.peers) {
        QStringList lines;
        QList<QColor> colors;
        lines << (peer.encrypted ? QStringLiteral("Encrypted") : QStringLiteral("Securing…"));
        colors << (peer.encrypted ? theme.success : theme.textSecondary);
        auto* row = new MemberRow(peer.identityId, peer.name, lines, colors, true, false, nullptr);
        const QString id = peer.identityId;
        auto* target = new ContextMenuTarget(row,
                                             {[this, id](QPoint anchor) {
                                                  emit memberMenuRequested(id, QString(),
                                                                           globalFromOverlay(this, anchor));
                                              },
                                              QStringLiteral("Peer actions")},
                                             scroll.content);
        scroll.layout->addWidget(target);
        _rows << QStringLiteral("mem:%1").arg(peer.name);
        row->onPress = [this, id] { emit memberPressed(id, QString()); };
    }
    scroll.layout->addStretch(1);
    return scroll.area;
}

}  // namespace tarvex

#include "moc_member_panel.cpp"
