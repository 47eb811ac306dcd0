/*
 * Builds the sheet of a server's members and lets the pointer resize, scroll or close it. Opening
 * it ties a set of state holders to one refill: a change in one of them collects a fresh
 * `MemberPanelState`, and `setState` lays the list out again from it. Member tiles are kept across
 * refills by peer id, while dividers, spinner and error text are made anew. Taps go out through
 * `onMember` and `onGroupToggled`; a fold is not applied here but returns as a holder's change.
 * The dragger keeps the height as a share of its own, so a refill doesn't alter it.
 */
#include "ui/phone/mobile_member_sheet.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include "app/detached_task.h"
#include "app/providers/app_state.h"
#include "app/reduce_motion_controller.h"
#include "ui/common/people/member_list.h"
#include "ui/common/people/person_marks.h"
#include "ui/common/people/profile_rules.h"
#include "ui/common/people/twitch_chip.h"
#include "tarvex/log_area.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/elided_label.h"
#include "ui/components/kit_icon_view.h"
#include "ui/components/tarvex_avatar.h"
#include "ui/components/tarvex_spinner.h"
#include "ui/phone/phone_parts.h"
#include "ui/phone/phone_rules.h"
#include "ui/phone/phone_sheet.h"
#include "ui/phone/phone_sheet_drag.h"

namespace tarvex {

namespace {

// Drags the member sheet: by its top (the handle and the title) the list's height follows the
// pointer between 30 % and 90 % of the window; on the list a drag up grows the sheet to 90 %
// before the list scrolls, and a drag down scrolls the list back to its top before the sheet
// shrinks to 30 %. Past the lowest the card follows the pointer down, and a release more than
// 48 px below it closes the sheet (else the card slides back). The height is kept as a share of
// the window, so a resized window keeps the proportion.
class MemberSheetDragger : public QObject {
  public:
    MemberSheetDragger(PhoneSheet* sheet, MobileMemberList* panel)
        : QObject(panel), _sheet(sheet), _panel(panel), _tracker(new SheetDragTracker(sheet->card())) {
        // The filter tells `apply` of window resizes. The dragger is a child of the list, so Qt
        // removes the filter when the list is destroyed.
        if (QWidget* window = sheet->parentWidget()) window->installEventFilter(this);
        _tracker->onStart = [this](QWidget*) {
            // A drag that was never let go of is over.
            if (_active) _sheet->setCardOffset(0);
            _active = true;
            // The card's present offset is taken over, so a card caught while still pulled down is
            // carried on from there instead of jumping back to zero.
            _gesture = {_panel->height(), 0, _sheet->cardOffset()};
        };
        _tracker->onMove = [this](QWidget* pressed, double dy) { step(pressed, int(std::lround(dy))); };
        _tracker->onRelease = [this](double) {
            _active = false;
            if (!_sheet) return;
            if (_gesture.pull > kMemberSheetCloseSlack) {
                // The dismissal waits for the slide to end, and by then the sheet may be gone. The
                // callback therefore holds its own guarded pointer and not `this`, which is
                // destroyed with the list.
                QPointer<PhoneSheet> sheet(_sheet);
                slideSheetCard(_sheet, _sheet->card()->height(), [sheet] {
                    if (sheet) sheet->dismiss();
                });
                return;
            }
            slideSheetCard(_sheet, 0);
        };
    }
    // Turns the share into pixels: 0.5 of an 800 px window gives 400 px, and 300 px after the
    // window shrinks to 600. Without a window 800 is taken as its height, and the result is kept
    // at 1 px or more.
    void apply() {
        QWidget* window = _sheet ? _sheet->parentWidget() : nullptr;
        const int height = window ? window->height() : 800;
        _panel->setFixedHeight(std::max(1, int(std::lround(height * _share))));
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) apply();
        return false;
    }

  private:
    // One move of the drag. Height and scroll are read afresh from the widgets, as a refill or a
    // resize may have changed them since the last move; the pull is carried on in `_gesture`.
    void step(QWidget* pressed, int dy) {
        QWidget* window = _sheet ? _sheet->parentWidget() : nullptr;
        if (!window) return;
        // On the list the drag also scrolls it; on the top it only moves the sheet.
        QScrollBar* bar = _panel->scrollArea()->verticalScrollBar();
        const bool onList = pressed && _panel->scrollArea()->isAncestorOf(pressed);
        _gesture.height = _panel->height();
        _gesture.scroll = onList ? bar->value() : 0;
        _gesture = sheetDragStep(_gesture, dy, memberSheetLowest(window->height()),
                                 memberSheetHighest(window->height()), onList ? bar->maximum() : 0);
        // The share is the lasting value, and `apply` derives the height back from it: 480 px of
        // 800 is kept as 0.6 and rounds to 480 again. The divisor of at least 1 covers a window of
        // zero height.
        _share = double(_gesture.height) / std::max(1, window->height());
        apply();
        // Only for a drag on the list: otherwise `_gesture.scroll` was set to 0 above, and writing
        // it would throw the list back to its top.
        if (onList) bar->setValue(_gesture.scroll);
        _sheet->setCardOffset(_gesture.pull);
    }

    QPointer<PhoneSheet> _sheet;
    MobileMemberList* _panel;
    SheetDragTracker* _tracker;
    double _share = kMemberSheetStart;
    SheetGesture _gesture;
    bool _active = false;
};

// The role badge after a member's name: the role in its glow colour on a tint of it.
class MemberRoleBadge : public QLabel {
  public:
    MemberRoleBadge(const QString& text, const QColor& glow, QWidget* parent)
        : QLabel(text, parent), _glow(glow) {
        setFont(TarvexTypography::caption().withSize(10).withWeight(700).font());
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, glow);
        setPalette(palette);
        setContentsMargins(5, 1, 5, 1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

  protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(_glow, 0.15));
        p.drawRoundedRect(QRectF(rect()), 4, 4);
        // The tint's painter must end before `QLabel` opens its own on the same widget; the text
        // then lands on top of the tint.
        p.end();
        QLabel::paintEvent(event);
    }

  private:
    QColor _glow;
};

// The dot at the avatar's lower right: on a disc of the surface colour, filled in the warning
// colour while syncing, in the success colour when online, else a ring.
class MemberPresenceDot : public QWidget {
  public:
    explicit MemberPresenceDot(QWidget* parent) : QWidget(parent) {
        setFixedSize(12, 12);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setPresence(MemberPresence presence) {
        _presence = presence;
        setAccessibleName(memberPresenceLabel(presence));
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const TarvexTheme& theme = TarvexTheme::of(this);
        p.setPen(Qt::NoPen);
        p.setBrush(theme.surface);
        p.drawEllipse(QRectF(rect()));
        const QRectF dot = QRectF(rect()).adjusted(2, 2, -2, -2);
        if (_presence == MemberPresence::offline) {
            p.setPen(QPen(theme.textSecondary, 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(dot.adjusted(0.75, 0.75, -0.75, -0.75));
            return;
        }
        p.setBrush(_presence == MemberPresence::syncing ? theme.warning : theme.success);
        p.drawEllipse(dot);
    }

  private:
    MemberPresence _presence = MemberPresence::offline;
};

// A group's divider: a hairline, the label and its count, another hairline; a tap folds the group.
class MobileMemberDivider : public QWidget {
  public:
    MobileMemberDivider(const QString& label, int count, QWidget* parent) : QWidget(parent) {
        _text = label + QStringLiteral("  ") + QString::number(count);
        setFixedHeight(16 + 18 + 4);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(label + QStringLiteral(", ") + QString::number(count) + QStringLiteral(" members"));
    }
    std::function<void()> onTap;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const TarvexTheme& theme = TarvexTheme::of(this);
        const QFont font = TarvexTypography::caption().withWeight(600).withLetterSpacing(1.0).font();
        p.setFont(font);
        const QRectF band(16, 16, width() - 32, 18);
        const double textWidth = QFontMetricsF(font).horizontalAdvance(_text);
        const double left = band.center().x() - textWidth / 2;
        const double mid = band.center().y();
        // The hairlines stop 8 px short of the text. With a width of 360 and a text of 100 px, the
        // band runs from 16 to 344, the text from 130 to 230, and the lines from 16 to 122 and
        // from 238 to 344. A text too wide for that drops them, since no positive width is left.
        if (left - 8 > band.left())
            p.fillRect(QRectF(band.left(), mid, left - 8 - band.left(), 1), theme.border);
        if (band.right() > left + textWidth + 8)
            p.fillRect(QRectF(left + textWidth + 8, mid, band.right() - left - textWidth - 8, 1),
                       theme.border);
        p.setPen(theme.textSecondary);
        p.drawText(QRectF(left, band.top(), textWidth + 1, band.height()), Qt::AlignCenter, _text);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap)
            onTap();
    }

  private:
    QString _text;
};

}  // namespace

// One member: the avatar with its presence dot, the name and role badge, the Twitch line. Kept
// while the member stays listed, so that a change of presence fades.
class MemberTile : public QWidget {
  public:
    explicit MemberTile(QWidget* parent) : QWidget(parent) {
        setCursor(Qt::PointingHandCursor);
        _fade = new QGraphicsOpacityEffect(this);
        _fade->setOpacity(1.0);
        setGraphicsEffect(_fade);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 8, 16, 8);
        row->setSpacing(12);
        _content = row;
    }

    // Compares the new row with the shown one to do the least work: a changed name, role, Twitch
    // name or peer id rebuilds the children, while a change of presence touches only the dot and
    // the opacity, which lets it fade. The first call rebuilds in any case, so `_dot` exists
    // before it is used.
    void setRow(const MemberRowText& text) {
        const bool first = !_shown;
        const bool presenceChanged = _shown && _shown->online != text.online;
        const bool same = _shown && _shown->name == text.name && _shown->role == text.role &&
                          _shown->twitch == text.twitch && _shown->peerId == text.peerId;
        // Must come after the comparisons, which need the old row, and before `rebuild`, which
        // reads the new one.
        _shown = text;
        if (!same) rebuild();
        _dot->setPresence(text.presence());
        setAccessibleName(text.name + QStringLiteral(", ") + memberPresenceLabel(text.presence()));
        const double target = text.online ? 1.0 : 0.5;
        // A new tile appears at its final opacity with no fade, and so does one whose presence did
        // not change. A fade still running is stopped first, or its next tick would overwrite the
        // value.
        if (first || !presenceChanged || ReduceMotionController::duration(200) == 0) {
            if (_animation) _animation->stop();
            _fade->setOpacity(target);
            return;
        }
        if (!_animation) {
            _animation = new QPropertyAnimation(_fade, "opacity", this);
            _animation->setDuration(200);
        }
        _animation->stop();
        // Starts from the opacity on screen: a member who goes offline again when the fade-in has
        // reached 0.7 fades from 0.7 to 0.5 without a jump.
        _animation->setStartValue(_fade->opacity());
        _animation->setEndValue(target);
        _animation->start();
    }
    double opacity() const { return _fade->opacity(); }
    std::function<void()> onTap;

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
        // The chip is transparent to the mouse, so the tile does the hit test itself, with the
        // chip's rectangle moved into its own coordinates. A name that can't be linked falls
        // through to `onTap`, like the rest of the tile.
        if (_twitch && isLinkableTwitchName(_twitch->name()) &&
            _twitch->geometry()
                .translated(_twitch->parentWidget()->mapTo(this, QPoint()))
                .contains(event->position().toPoint())) {
            _twitch->open();
            return;
        }
        if (onTap) onTap();
    }

  private:
    // Replaces the children in the kept row layout and renews `_dot` and `_twitch`, which must not
    // be used from an earlier build. The parts ignore the mouse so that a release on them arrives
    // at the tile.
    void rebuild() {
        clearPhoneLayout(_content);
        const TarvexTheme& theme = TarvexTheme::of(this);
        auto* avatarBox = new QWidget(this);
        avatarBox->setFixedSize(36, 36);
        avatarBox->setAttribute(Qt::WA_TransparentForMouseEvents);
        TarvexAvatar::Options options = avatarOptions(_shown->peerId, 36, _shown->name);
        options.animate = false;
        auto* avatar = new TarvexAvatar(options, avatarBox);
        avatar->setObjectName(QStringLiteral("memberAvatar"));
        avatar->setGeometry(0, 0, 36, 36);
        _dot = new MemberPresenceDot(avatarBox);
        _dot->setObjectName(QStringLiteral("memberPresence"));
        _dot->move(36 - 12, 36 - 12);
        _dot->raise();
        _content->addWidget(avatarBox, 0, Qt::AlignVCenter);
        auto* text = new QVBoxLayout();
        text->setSpacing(2);
        auto* top = new QHBoxLayout();
        top->setSpacing(6);
        auto* name = new ElidedLabel(_shown->name, this);
        name->setObjectName(QStringLiteral("memberName"));
        name->setFont(TarvexTypography::body().withWeight(500).font());
        QPalette palette = name->palette();
        palette.setColor(QPalette::WindowText, theme.textPrimary);
        name->setPalette(palette);
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        top->addWidget(name, 1);
        if (_shown->roleBadge) {
            auto* badge = new MemberRoleBadge(*_shown->roleBadge, roleGlowColor(_shown->role, theme), this);
            badge->setObjectName(QStringLiteral("memberRole"));
            badge->setAttribute(Qt::WA_TransparentForMouseEvents);
            top->addWidget(badge, 0, Qt::AlignVCenter);
        }
        text->addLayout(top);
        // Cleared first, because a member without a Twitch name gets no chip and
        // `mouseReleaseEvent` would follow the old pointer.
        _twitch = nullptr;
        if (!_shown->twitch.isEmpty()) {
            _twitch = new TwitchChip(_shown->twitch, true, this);
            _twitch->setObjectName(QStringLiteral("memberTwitch"));
            _twitch->setAttribute(Qt::WA_TransparentForMouseEvents);
            _twitch->setFocusPolicy(Qt::NoFocus);
            auto* line = new QHBoxLayout();
            line->addWidget(_twitch);
            line->addStretch(1);
            text->addLayout(line);
        }
        _content->addLayout(text, 1);
    }

    std::optional<MemberRowText> _shown;
    QHBoxLayout* _content;
    QGraphicsOpacityEffect* _fade;
    QPointer<QPropertyAnimation> _animation;
    MemberPresenceDot* _dot = nullptr;
    TwitchChip* _twitch = nullptr;
};

MobileMemberList::MobileMemberList(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("memberList"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    _scroll = phoneScrollArea(this, &_body);
    _scroll->setObjectName(QStringLiteral("memberScroll"));
    _column->addWidget(_scroll, 1);
    _list = new QVBoxLayout(_body);
    _list->setContentsMargins(0, 0, 0, 24);
    _list->setSpacing(0);
}

QWidget* MobileMemberList::tile(const QString& peerId) const {
    return _tiles.value(peerId);
}

// Runs on each refill. It empties the layout, adds the rows again in the new order and at the end
// drops the tiles whose members are no longer listed.
void MobileMemberList::setState(const MemberPanelState& state) {
    _state = state;
    const MemberListResult result = serverMemberEntries(_state.members);
    // Everything but the kept tiles is made again; the tiles are laid out anew in the list's order.
    while (QLayoutItem* item = _list->takeAt(0)) {
        // Taking an item out of a layout neither hides nor deletes its widget, so the old dividers
        // and texts need both here. The deletion is deferred because a refill can be started by a
        // tap on a divider that is still in its handler.
        if (QWidget* widget = item->widget(); widget && !dynamic_cast<MemberTile*>(widget)) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    _rows.clear();
    // Stays empty while loading or on an error, so the sweep at the end then removes every tile.
    QSet<QString> listed;
    if (result.loading) {
        _rows << QStringLiteral("loading");
        auto* spinner = new TarvexSpinner(28, 3, _body);
        spinner->setAccessibleName(QStringLiteral("Loading members"));
        _list->addSpacing(24);
        _list->addWidget(spinner, 0, Qt::AlignHCenter);
    } else if (result.error) {
        _rows << QStringLiteral("Failed to load members");
        auto* text = phoneLabel(_rows.last(), TarvexTypography::body(), &TarvexTheme::textSecondary, _body);
        text->setObjectName(QStringLiteral("memberListError"));
        text->setAlignment(Qt::AlignCenter);
        _list->addSpacing(24);
        _list->addWidget(text);
    } else {
        for (const MemberListEntry& e : result.entries) {
            if (e.isDivider) {
                auto* divider = new MobileMemberDivider(e.label, e.count, _body);
                divider->setObjectName("div-" + e.label);
                // The handler reads `onGroupToggled` at the moment of the tap, so it may be
                // assigned after the rows are made.
                divider->onTap = [this, label = e.label] {
                    if (onGroupToggled) onGroupToggled(label);
                };
                _list->addWidget(divider);
                _rows << QStringLiteral("div:%1:%2").arg(e.label).arg(e.count);
                continue;
            }
            const MemberRowText text = memberRowText(e, _state.names, _state.profileTwitch, _state.syncing);
            // A reference into the hash: for an unknown peer it is a fresh null entry, which the
            // lines below fill at once, and no other insertion happens while it is in use.
            MemberTile*& tile = _tiles[text.peerId];
            if (!tile) {
                tile = new MemberTile(_body);
                tile->setObjectName("mem-" + text.peerId);
                tile->onTap = [this, id = text.peerId] {
                    if (onMember) onMember(id);
                };
            }
            tile->setRow(text);
            tile->show();
            _list->addWidget(tile);
            listed.insert(text.peerId);
            _rows << QStringLiteral("mem:%1%2").arg(text.name, e.online ? QString() : QStringLiteral("/off"));
        }
    }
    _list->addStretch(1);
    for (auto it = _tiles.begin(); it != _tiles.end();) {
        if (listed.contains(it.key())) {
            ++it;
            continue;
        }
        it.value()->hide();
        it.value()->deleteLater();
        it = _tiles.erase(it);
    }
}

// The dragger belongs to `list` and needs no other owner. Applying the height at once gives the
// list its starting size before the first drag.
void enableMemberSheetDrag(PhoneSheet* sheet, MobileMemberList* list) {
    (new MemberSheetDragger(sheet, list))->apply();
}

PhoneSheet* showMobileMemberPanel(QWidget* context, AppState& state, const QString& serverId,
                                  std::function<void(const QString& peerId)> onMember) {
    PhoneSheet* sheet = PhoneSheet::open(context, QStringLiteral("memberSheet"));
    if (!sheet) return nullptr;
    auto* title = new QWidget(sheet->card());
    auto* line = new QHBoxLayout(title);
    line->setContentsMargins(16, 0, 16, 8);
    line->setSpacing(8);
    line->addWidget(new KitIconView(KitIcon::people, &TarvexTheme::textSecondary, 18, title));
    QLabel* text = phoneLabel(QStringLiteral("Members"), TarvexTypography::body().withWeight(600),
                              &TarvexTheme::textPrimary, title);
    text->setObjectName(QStringLiteral("sheetTitle"));
    line->addWidget(text, 1);
    sheet->column()->addWidget(title);
    sheet->addRule();
    auto* panel = new MobileMemberList(sheet->card());
    sheet->column()->addWidget(panel);
    // Watched for as long as the sheet is open.
    auto members = state.serverMembersProvider().watch(serverId);
    AppState* s = &state;
    // Each connection below stores a copy of this, and with it a share of `members`. The
    // connections end with `panel`, which lets go of those shares.
    const auto fill = [sheet, panel, s, serverId, members] {
        MemberPanelState view;
        fillServerMembers(*s, serverId, &members->state(), view);
        panel->setState(view);
    };
    fill();
    enableMemberSheetDrag(sheet, panel);
    // A change in one holder refills the whole list, but `setRow` does not rebuild tiles whose
    // texts are unchanged, which keeps this cheap.
    for (StateHolder* holder : std::initializer_list<StateHolder*>{
             members.get(), &state.onlineIdentitiesProvider(), &state.identityProvider(),
             &state.profileProvider(), &state.syncingPeersProvider(), &state.collapsedMemberGroupsProvider(),
             &state.invisibleModeProvider()})
        QObject::connect(holder, &StateHolder::changed, panel, fill);
    // Only asks the holder to toggle the group of this server. The list changes when
    // `collapsedMemberGroupsProvider` reports the new fold and `fill` runs; a failure is logged.
    panel->onGroupToggled = [s, serverId](const QString& label) {
        startDetached(s->collapsedMemberGroupsProvider().toggle(serverId.toStdString(), label.toStdString()),
                      logs::app(u"Folding a member group failed: "));
    };
    panel->onMember = std::move(onMember);
    sheet->present();
    return sheet;
}

}  // namespace tarvex

#include "moc_mobile_member_sheet.cpp"
