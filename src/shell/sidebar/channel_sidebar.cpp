/*
 * Builds and paints the sidebar from one ChannelSidebarState: friends and requests while no server
 * is set, that server's channel tree otherwise. State enters through setState, which tries a cheap
 * path for changed voice participants, then updates the header and calls rebuildBody when the
 * shown state or the collapsed categories differ from what was last built. rebuildBody empties the
 * body layout and fills it through buildHome or buildServer, carrying voice tiles over by channel
 * id. User actions leave as signals, so a choice shows here once a new state arrives. _state is
 * the current input, while _built and _builtCollapsed record what the body was made from.
 */
#include "shell/sidebar/channel_sidebar.h"
#include "ui/components/tarvex_ui_scale.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include "ui/common/frame/bare_scroll_area.h"
#include "shell/frame/pointer_hold.h"
#include "shell/sidebar/channel_tile.h"
#include "shell/sidebar/sidebar_banner.h"
#include "ui/components/discard_later.h"
#include "ui/common/frame/shell_glyph.h"
#include "ui/common/shell_rules.h"
#include "theme/theme_ink.h"
#include "theme/emoji_text.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/saved_messages_avatar.h"
#include "ui/components/tarvex_avatar.h"
#include "ui/components/tarvex_button.h"
#include "shell/sidebar/user_bar.h"

namespace tarvex {

namespace {

// The colour is read from the application theme once, while the label is made, and the text is
// shown as given, so callers pass it in capitals.
QLabel* sectionHeader(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    PanelScale::setFont(label,
                        TarvexTypography::caption().withSize(11).withWeight(600).withLetterSpacing(0.8));
    label->setContentsMargins(16, 8, 8, 8);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, TarvexTheme::applicationTheme().textSecondary);
    label->setPalette(palette);
    return label;
}

// A plain QWidget paints no background of its own, so autoFillBackground has to be on for the
// Window colour to show. The height is a raw 1 and does not grow with the panel scale.
QWidget* dividerLine(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, TarvexTheme::applicationTheme().border);
    line->setPalette(palette);
    return line;
}

// A friend request waiting for an answer: the avatar, the name and what the request is; an
// incoming one ends with accept and reject, the user's own with a waiting mark.
class PendingRequestTile : public QWidget {
  public:
    // The buttons call answer without testing it, so it must hold a callable for an incoming
    // request. An outgoing one returns early, before the buttons are made, and never uses it.
    PendingRequestTile(const PendingRequestRow& row, std::function<void(bool)> answer, QWidget* parent)
        : QWidget(parent) {
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        setObjectName(QStringLiteral("pendingRequest-") + row.peerId);
        setAttribute(Qt::WA_StyledBackground);
        // The rule selects by object name, which keeps the background and the rounded corners off
        // the labels and buttons inside. The name must therefore be set before this call, and
        // WA_StyledBackground lets a plain QWidget paint the result.
        setThemeStyleSheet(this, [name = objectName()](const TarvexTheme& t) {
            return QStringLiteral("#%1 { background: %2; border-radius: %3px; }")
                .arg(name, t.surfaceAlt.name())
                .arg(t.radiusMd);
        });
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(8, 6, 6, 6);
        line->setSpacing(8);
        TarvexAvatar::Options options;
        options.peerId = row.peerId;
        options.size = 28;
        options.name = row.name;
        options.semanticLabel = row.name;
        line->addWidget(new TarvexAvatar(options, this));
        auto* texts = new QVBoxLayout();
        texts->setSpacing(0);
        auto* name = new QLabel(row.name, this);
        name->setObjectName(QStringLiteral("pendingName"));
        name->setMinimumWidth(0);
        PanelScale::setFont(name, TarvexTypography::body().withSize(13));
        texts->addWidget(name);
        auto* what = new QLabel(
            row.incoming ? QStringLiteral("Wants to be friends") : QStringLiteral("Request sent"), this);
        what->setObjectName(QStringLiteral("pendingWhat"));
        PanelScale::setFont(what, TarvexTypography::caption().withSize(10));
        QPalette palette = what->palette();
        palette.setColor(QPalette::WindowText, theme.textSecondary);
        what->setPalette(palette);
        texts->addWidget(what);
        line->addLayout(texts, 1);
        if (!row.incoming) {
            // Three dots: waiting for the other side.
            auto* waiting = new QLabel(QStringLiteral("\u2026"), this);
            waiting->setObjectName(QStringLiteral("pendingWaiting"));
            waiting->setToolTip(QStringLiteral("Request sent"));
            PanelScale::setFont(waiting, TarvexTypography::body().withSize(14));
            waiting->setPalette(palette);
            line->addWidget(waiting);
            return;
        }
        auto* accept = new GlyphButton(ShellGlyph::check, QStringLiteral("Accept friend request"),
                                       QSize(26, 26), 14, this);
        accept->setObjectName(QStringLiteral("acceptRequest"));
        accept->setColor(theme.success);
        auto* reject = new GlyphButton(ShellGlyph::close, QStringLiteral("Reject friend request"),
                                       QSize(26, 26), 14, this);
        reject->setObjectName(QStringLiteral("rejectRequest"));
        reject->setColor(theme.danger);
        connect(accept, &GlyphButton::clicked, this, [answer] { answer(true); });
        connect(reject, &GlyphButton::clicked, this, [answer] { answer(false); });
        line->addWidget(accept);
        line->addWidget(reject);
    }
};

// A friend's presence over the lower right of the avatar: an 8 px dot, filled while online, on a
// 1.5 px ring of the row's background.
class PresenceMark : public QWidget {
  public:
    PresenceMark(bool online, bool selected, QWidget* parent)
        : QWidget(parent), _online(online), _selected(selected) {
        // The mark lies over the avatar, so mouse events pass through it and a click there still
        // reaches the row.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleName(online ? QStringLiteral("Online") : QStringLiteral("Offline"));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        PanelScale::scalePainter(p, this);
        p.setRenderHint(QPainter::Antialiasing);
        const TarvexTheme& theme = TarvexTheme::of(this);
        // The first ellipse is the 11 px ring, in the colour of the row behind it. The second has
        // a 6.5 px outline with a 1.5 px pen centred on it, so it covers 6.5 + 1.5 = 8 px, from
        // 1.5 to 9.5, and leaves 1.5 px of ring on each side. Offline the inside stays transparent
        // and shows the ring colour, which gives a hollow dot.
        p.setPen(Qt::NoPen);
        p.setBrush(_selected ? theme.accentMuted : theme.background);
        p.drawEllipse(QRectF(0, 0, 11, 11));
        p.setPen(QPen(_online ? theme.success : theme.textSecondary, 1.5));
        p.setBrush(_online ? theme.success : Qt::transparent);
        p.drawEllipse(QRectF(2.25, 2.25, 6.5, 6.5));
    }

  private:
    bool _online;
    bool _selected;
};

// A friend or the saved-messages conversation in the home list.
class ConversationRow : public QWidget {
  public:
    // A selected row never counts as unread, and the saved-messages row shows neither a lock nor a
    // presence mark nor the "You: " prefix. _lastText stays empty when the row has no last text,
    // and paintEvent takes that as the sign for a one-line layout.
    ConversationRow(const FriendRow& row, bool selected, bool saved, QWidget* parent)
        : QWidget(parent),
          _name(row.name),
          _selected(selected),
          _unread(row.unread && !selected),
          _encrypted(row.encrypted && !saved) {
        const QString& peerId = row.peerId;
        const std::optional<QDateTime>& lastTime = row.lastTime;
        if (row.lastText)
            _lastText = (row.lastIsOwn && !saved ? QStringLiteral("You: ") : QString()) + *row.lastText;
        setObjectName("peer:" + peerId);
        setAccessibleName(_name);
        if (_lastText) setAccessibleDescription(*_lastText);
        PanelScale::setFixedHeight(this, 48);
        setCursor(Qt::PointingHandCursor);
        if (lastTime) _time = formatShortTime(*lastTime);
        QWidget* avatar = nullptr;
        if (saved) {
            avatar = new SavedMessagesAvatar(36, this);
        } else {
            TarvexAvatar::Options options;
            options.peerId = peerId;
            options.size = 36;
            options.name = _name;
            options.semanticLabel = _name;
            avatar = new TarvexAvatar(options, this);
        }
        // Child geometry is in real pixels while paintEvent draws in unscaled units, so positions
        // are multiplied by the scale here. At scale 1.5 the avatar's 12, 6, 36 becomes 18, 9, 54.
        const auto at = [this](double x, double y, double size) {
            const double s = PanelScale::of(this);
            return QRectF(x * s, y * s, size * s, size * s).toRect();
        };
        avatar->setGeometry(at(12, 6, 36));
        // The mark shares the avatar's lower right corner: 37 + 11 = 12 + 36 = 48 across and 31 +
        // 11 = 6 + 36 = 42 down. It is created after the avatar, which puts it on top.
        if (!saved) (new PresenceMark(row.online, selected, this))->setGeometry(at(37, 31, 11));
        // The insets repeat those of the rounded selection in paintEvent; change both together or
        // the shimmer no longer fits the highlight.
        if (selected)
            addSelectionShimmer(this, [](QSize s) { return QRect(QPoint(), s).adjusted(6, 2, -6, -2); });
    }
    std::function<void()> onClick;
    // A secondary click: the person's menu at the pointer.
    std::function<void(QPoint)> onMenu;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QRectF area = PanelScale::scalePainter(p, this);
        p.setRenderHint(QPainter::Antialiasing);
        const TarvexTheme& theme = TarvexTheme::of(this);
        if (_selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(theme.accentMuted);
            p.drawRoundedRect(area.adjusted(6, 2, -6, -2), theme.radiusMd, theme.radiusMd);
        }
        // Text starts 8 px after the avatar's right edge at 48. A lock takes 12 px and a 4 px gap,
        // which moves both text lines to 72.
        double left = 56;
        if (_encrypted) {
            paintShellGlyph(p, ShellGlyph::lock, QRectF(left, area.height() / 2.0 - 6, 12, 12),
                            theme.success);
            left += 16;
        }
        const double right = area.width() - 12;
        double textRight = right;
        // The painter is already scaled, so fonts are taken at factor 1.0; a scaled font would be
        // enlarged twice.
        QFont small = TarvexTypography::caption().font(1.0);
        // The name gives way to the time and the dot. In a row 240 wide, right is 228; a time 30
        // wide starts at 198 and the name ends at 192.
        if (!_time.isEmpty()) {
            p.setFont(small);
            p.setPen(theme.textMuted);
            const double w = QFontMetricsF(small).horizontalAdvance(_time);
            p.drawText(QRectF(right - w, 8, w, 16), Qt::AlignRight | Qt::AlignVCenter, _time);
            textRight = right - w - 6;
        }
        // With a time shown the dot sits below it, beside the second line; without one it is
        // centred in the row and the name has to end 14 px before the right edge. That is 8 px for
        // the dot and 6 px of gap, the same room the second line leaves whenever the row is
        // unread.
        if (_unread) {
            p.setPen(Qt::NoPen);
            p.setBrush(theme.accent);
            p.drawEllipse(QRectF(right - 8, _time.isEmpty() ? area.height() / 2.0 - 4 : 28, 8, 8));
            if (_time.isEmpty()) textRight = right - 14;
        }
        QFont font =
            TarvexTypography::body().withSize(13).withWeight(_selected || _unread ? 600 : 400).font(1.0);
        p.setFont(font);
        p.setPen(theme.textPrimary);
        // Without a last text the name gets the full height and is centred; with one it is held to
        // the 20 px from y = 6, above the second line at 26. An empty but present text also
        // selects the two-line form.
        drawElidedEmojiText(p,
                            QRectF(left, _lastText ? 6 : 0, textRight - left, _lastText ? 20 : area.height()),
                            Qt::AlignVCenter, _name);
        if (_lastText) {
            const double lineRight = _unread ? right - 14 : right;
            p.setFont(small);
            p.setPen(theme.textSecondary);
            drawElidedEmojiText(p, QRectF(left, 26, lineRight - left, 16), Qt::AlignVCenter, *_lastText);
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && onClick) onClick();
    }
    // Without an onMenu, as on the saved-messages row, a secondary click does nothing; the event
    // still counts as handled and does not go on to the parent.
    void contextMenuEvent(QContextMenuEvent* event) override {
        if (onMenu) onMenu(event->globalPos());
    }

  private:
    QString _name;
    std::optional<QString> _lastText;
    QString _time;
    bool _selected;
    bool _unread;
    bool _encrypted;
};

}  // namespace

// The order matters at the end: setState reaches the title, banner, body, voice panel and user
// bar, so all of them have to exist before it runs.
ChannelSidebar::ChannelSidebar(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget(this);
    _header = header;
    header->setObjectName("header");
    PanelScale::setFixedHeight(header, 48);
    // The banner is a child of the header but not in its row layout; layoutHeader places it by
    // hand behind the title and buttons.
    _banner = new SidebarBanner(header);
    connect(_banner, &SidebarBanner::changed, this, &ChannelSidebar::layoutHeader);
    auto* headerRow = new QHBoxLayout(header);
    _headerRow = headerRow;
    headerRow->setContentsMargins(16, 0, 8, 0);
    _title = new QLabel(header);
    PanelScale::setFont(_title, TarvexTypography::subheading().withWeight(600));
    headerRow->addWidget(_title, 1);
    _headerButtons = new QWidget(header);
    auto* buttons = new QHBoxLayout(_headerButtons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(2);
    auto* invite = new GlyphButton(ShellGlyph::invite, QStringLiteral("Invite people"), QSize(28, 28), 16,
                                   _headerButtons);
    auto* storage =
        new GlyphButton(ShellGlyph::storage, QStringLiteral("Storage"), QSize(28, 28), 16, _headerButtons);
    auto* settings = new GlyphButton(ShellGlyph::settings, QStringLiteral("Server settings"), QSize(28, 28),
                                     16, _headerButtons);
    for (GlyphButton* b : {invite, storage, settings}) buttons->addWidget(b);
    headerRow->addWidget(_headerButtons);
    column->addWidget(header);
    connect(invite, &GlyphButton::clicked, this, &ChannelSidebar::inviteRequested);
    connect(storage, &GlyphButton::clicked, this, &ChannelSidebar::storageRequested);
    connect(settings, &GlyphButton::clicked, this, &ChannelSidebar::serverSettingsRequested);

    const auto scroll = bareScrollArea(this, QBoxLayout::TopToBottom, true);
    _hold = new PointerHold(scroll.area->viewport());
    // Let go, the home list takes its friends' own order (a server's list has no such order).
    connect(_hold, &PointerHold::letGo, this, [this] {
        // _friendOrder is set by buildHome and cleared by buildServer. rebuildBody is called
        // directly because the state itself has not changed, so setState would find nothing to
        // rebuild.
        if (!_state.server && _friendOrder) rebuildBody();
    });
    _body = scroll.content;
    _bodyLayout = scroll.layout;
    _bodyLayout->setContentsMargins(0, 4, 0, 4);
    column->addWidget(scroll.area, 1);
    _voicePanel = new VoiceChannelPanel(this);
    column->addWidget(_voicePanel);
    _userBar = new UserBar(this);
    column->addWidget(_userBar);
    // An empty state gives the sidebar a valid home list from the start. _built is still unset
    // here, which makes the participant shortcut give up and the body be built.
    setState({});
}

// Docked without a server the sidebar takes no room, the same condition under which setState fixes
// the width to 0. The two must agree.
QSize ChannelSidebar::sizeHint() const {
    if (_state.dockMode && !_state.server) return {0, 0};
    return {PanelScale::ipx(this, _state.width), 400};
}

void ChannelSidebar::setState(const ChannelSidebarState& state) {
    // A speaking change, an arrival or a departure: only the voice tiles take it, nothing else
    // is laid out or repainted.
    if (updateParticipantsOnly(state)) return;
    _state = state;
    // Parsing is skipped while the text is unchanged. An empty result is parsed again on each full
    // pass, which also covers the first call, when the stored and the new text may both be empty.
    if (_parsedText != state.layoutJson || _parsed.isEmpty()) {
        _parsedText = state.layoutJson;
        _parsed = parseLayoutJson(state.layoutJson);
    }
    const bool hidden = state.dockMode && !state.server;
    PanelScale::setFixedWidth(this, hidden ? 0 : state.width);
    _title->setText(state.server ? state.server->name : QStringLiteral("Direct Messages"));
    QPalette palette = _title->palette();
    palette.setColor(QPalette::WindowText, TarvexTheme::of(this).textPrimary);
    _title->setPalette(palette);
    _headerButtons->setVisible(state.server.has_value());
    // The banner gets its server, or an empty id for the home list, before layoutHeader runs,
    // because layoutHeader asks the banner whether it shows and sizes the header by the answer.
    _banner->setServer(state.server ? state.server->serverId : QString());
    layoutHeader();
    _userBar->setVisible(state.showUserBar);
    // Only what the body shows rebuilds it: a tile must not go while its own click is handled.
    if (_built != state || _builtCollapsed != categoryCollapsedState()) rebuildBody();
    // The right border is drawn by paintEvent from _state, so a changed flag needs a repaint even
    // when the body is kept.
    update();
}

// Returns true when the new state was fully taken here, so setState must stop. It applies only if
// the body matches _state and the collapsed flags, and if participants are the sole difference:
// the new participants are swapped for the old ones in a copy, and the rest must then compare
// equal. Equal participants also return false, and the ordinary path then decides.
bool ChannelSidebar::updateParticipantsOnly(const ChannelSidebarState& state) {
    if (!_built || *_built != _state || _builtCollapsed != categoryCollapsedState()) return false;
    if (state.participants == _state.participants) return false;
    ChannelSidebarState others = state;
    others.participants = _state.participants;
    if (others != _state) return false;
    // Voice tiles are looked up as direct children of _body, so they have to be created with it as
    // parent. A channel without an entry gets an empty value, which clears the people who left.
    for (VoiceChannelTile* tile : _body->findChildren<VoiceChannelTile*>(Qt::FindDirectChildrenOnly))
        tile->setParticipants(state.participants.value(tile->channelId()));
    // Both copies move together. If _built stayed behind, the next participant change would fail
    // the first test and the body would be rebuilt.
    _state = state;
    _built = state;
    return true;
}

void ChannelSidebar::layoutHeader() {
    const bool banner = _banner->shows();
    // The banner's header height is worked out in unscaled units, so the sidebar's own height is
    // divided by the scale first: 900 px at scale 1.5 is passed as 600. The result goes through
    // PanelScale again for the header and for the banner's geometry.
    const double height = banner ? SidebarBanner::headerHeight(this->height() / PanelScale::of(this)) : 48;
    PanelScale::setFixedHeight(_header, height);
    _headerRow->setContentsMargins(16, banner ? 8 : 0, 8, banner ? 8 : 0);
    const Qt::Alignment place = banner ? Qt::AlignBottom : Qt::Alignment();
    _headerRow->setAlignment(_title, place);
    _headerRow->setAlignment(_headerButtons, place);
    // The sidebar's own width is used, since the header may not have been given its new size yet.
    // Lowering the banner keeps the title and the buttons above it.
    _banner->setGeometry(0, 0, width(), PanelScale::ipx(this, height));
    _banner->lower();
    update();
}

// The banner's height depends on the height of the sidebar, so the header has to be measured again
// on a resize.
void ChannelSidebar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutHeader();
}

QString ChannelSidebar::titleText() const {
    return _title->text();
}

// What is being built is recorded first, so later calls to setState compare against it. Voice
// tiles are set aside by channel id while other widgets are discarded, and buildServer takes back
// those it still shows. The rest belong to channels no longer visible, for example in a folded
// category or after a switch to the home list, and are discarded at the end.
void ChannelSidebar::rebuildBody() {
    _built = _state;
    _builtCollapsed = categoryCollapsedState();
    _reusableVoiceTiles.clear();
    while (QLayoutItem* item = _bodyLayout->takeAt(0)) {
        if (auto* tile = qobject_cast<VoiceChannelTile*>(item->widget()))
            _reusableVoiceTiles.insert(tile->channelId(), tile);
        else
            discardLater(item->widget());
        // takeAt hands over the layout item, which must be deleted here. Deleting it does not
        // delete the widget, so a voice tile kept for reuse lives on as a child of _body.
        delete item;
    }
    if (_state.server)
        buildServer();
    else
        buildHome();
    for (VoiceChannelTile* tile : std::as_const(_reusableVoiceTiles)) discardLater(tile);
    _reusableVoiceTiles.clear();
    showRebuilt(_body);
}

void ChannelSidebar::buildHome() {
    auto* add = new TarvexButton(
        QStringLiteral("Add Friend"), TarvexButtonVariant::outline, [this] { emit addFriendRequested(); },
        _body);
    add->setExpand(true);
    auto* addBox = new QWidget(_body);
    auto* addRow = new QHBoxLayout(addBox);
    addRow->setContentsMargins(10, 10, 10, 10);
    addRow->addWidget(add);
    _bodyLayout->addWidget(addBox);
    _bodyLayout->addWidget(dividerLine(_body));
    if (_state.savedMessagesPeerId) {
        const QString id = *_state.savedMessagesPeerId;
        const auto& last = _state.savedMessagesLast;
        // The row starts from the last message when there is one; the id and the name are then
        // overwritten, so it carries the fixed title whatever the source row said.
        FriendRow row = last ? *last : FriendRow{};
        row.peerId = id;
        row.name = QStringLiteral("Saved messages");
        // An empty text in place of none keeps the two-line layout, so the title does not jump
        // when the first message arrives.
        if (!row.lastText) row.lastText = QString();
        auto* saved = new ConversationRow(row, _state.selectedPeerId == id, true, _body);
        saved->onClick = [this, id] { emit peerSelected(id); };
        _bodyLayout->addWidget(saved);
    }
    if (!_state.pending.isEmpty()) {
        _bodyLayout->addWidget(
            sectionHeader(QStringLiteral("PENDING — ") + QString::number(_state.pending.size()), _body));
        auto* tiles = new QWidget(_body);
        tiles->setObjectName(QStringLiteral("pendingRequests"));
        auto* column = new QVBoxLayout(tiles);
        column->setContentsMargins(8, 0, 8, 8);
        column->setSpacing(4);
        // The id is copied into the callback because row lives only for this loop, while the tile
        // answers later.
        for (const PendingRequestRow& row : _state.pending)
            column->addWidget(new PendingRequestTile(
                row, [this, id = row.peerId](bool accept) { emit friendRequestAnswered(id, accept); },
                tiles));
        _bodyLayout->addWidget(tiles);
        _bodyLayout->addWidget(dividerLine(_body));
    }
    // A row never moves under the pointer or a press: the order waits until the list is let go.
    QList<FriendRow> friends = homeFriendOrder(_state.friends);
    QStringList ruleOrder;
    for (const FriendRow& f : friends) ruleOrder << f.peerId;
    // While the list is held, heldOrder settles the order from the new rule and the one last
    // shown. Suppose the rule now gives B, A, C and A, B, C is on screen: if heldOrder answers A,
    // B, C, the sort below puts the rows that way and the rule's order waits.
    const QStringList shownOrder =
        _friendOrder && _hold->held() ? heldOrder(ruleOrder, *_friendOrder) : ruleOrder;
    std::stable_sort(friends.begin(), friends.end(), [&](const FriendRow& a, const FriendRow& b) {
        return shownOrder.indexOf(a.peerId) < shownOrder.indexOf(b.peerId);
    });
    // The order actually shown is stored, not the rule's, because the next rebuild during the same
    // hold has to start from what is on screen.
    _friendOrder = shownOrder;
    // Asked for only when the two orders differ. The letGo handler from the constructor then
    // rebuilds, and with the hold gone the rule's order is used.
    if (shownOrder != ruleOrder) _hold->notifyWhenLetGo();
    _bodyLayout->addWidget(
        sectionHeader(QStringLiteral("FRIENDS — ") + QString::number(friends.size()), _body));
    // The empty text only when there is nobody at all: under a waiting request it read as if
    // the request were not there.
    if (friends.isEmpty() && _state.pending.isEmpty()) {
        auto* empty = new QLabel(QStringLiteral("No friends yet\nAdd a friend by their peer ID"), _body);
        empty->setAlignment(Qt::AlignCenter);
        PanelScale::setFont(empty, TarvexTypography::bodySmall());
        empty->setContentsMargins(0, 40, 0, 0);
        _bodyLayout->addWidget(empty);
    }
    for (const FriendRow& f : friends) {
        auto* row = new ConversationRow(f, _state.selectedPeerId == f.peerId, false, _body);
        // The id is captured by value, since f refers to a list that ends with this method.
        row->onClick = [this, id = f.peerId] { emit peerSelected(id); };
        row->onMenu = [this, id = f.peerId](QPoint at) { emit peerMenuRequested(id, at); };
        _bodyLayout->addWidget(row);
    }
    _bodyLayout->addStretch(1);
}

void ChannelSidebar::buildServer() {
    // Forgetting the order means a return to the home list starts from the rule's order, even
    // while the pointer is held.
    _friendOrder.reset();
    QList<LayoutItem> layout = effectiveLayout(_parsed, _state.channels);
    const bool hasCategory = std::any_of(layout.begin(), layout.end(), [](const LayoutItem& i) {
        return std::holds_alternative<CategoryItem>(i);
    });
    // The layout items carry ids and no channel type, so the voice ids are gathered first. An id
    // that is not among the channels counts as not voice.
    QSet<QString> voiceIds;
    for (const ChannelInfo& c : _state.channels)
        if (c.type == ChannelType::voice) voiceIds.insert(c.channelId);
    const auto isVoice = [&voiceIds](const LayoutItem& i) {
        const auto* channel = std::get_if<ChannelItem>(&i);
        return channel && voiceIds.contains(channel->channelId);
    };
    // Without categories the voice channels follow the text channels under a heading of their
    // own, each kind in the layout's order.
    std::optional<QString> voiceHeadingBefore;
    if (!hasCategory) {
        // For text a, voice v, text b, voice w this gives a, b, v, w, and the voice heading goes
        // before v. Separators are not voice, so they stay in the first part.
        std::stable_partition(layout.begin(), layout.end(), [&](const LayoutItem& i) { return !isVoice(i); });
        const auto firstVoice = std::find_if(layout.begin(), layout.end(), isVoice);
        // No second heading is needed when a voice channel comes first, since then nothing but
        // voice is left and the top heading says so, nor when there is no voice channel. isVoice
        // is true only for a ChannelItem, so std::get cannot throw here.
        if (firstVoice != layout.begin() && firstVoice != layout.end())
            voiceHeadingBefore = std::get<ChannelItem>(*firstVoice).channelId;
    }
    if (!hasCategory) {
        const bool onlyVoice = !layout.isEmpty() && std::all_of(layout.begin(), layout.end(), isVoice);
        auto* headerRow = new QWidget(_body);
        headerRow->setObjectName("textChannelsHeader");
        auto* row = new QHBoxLayout(headerRow);
        row->setContentsMargins(0, 0, 8, 0);
        row->addWidget(
            sectionHeader(onlyVoice ? QStringLiteral("VOICE CHANNELS") : QStringLiteral("TEXT CHANNELS"),
                          headerRow),
            1);
        if (_state.canManageChannels) {
            auto* plus = new GlyphButton(ShellGlyph::plus, QStringLiteral("Create channel"), QSize(22, 22),
                                         12, headerRow);
            connect(plus, &GlyphButton::clicked, this, &ChannelSidebar::createChannelRequested);
            row->addWidget(plus);
        }
        _bodyLayout->addWidget(headerRow);
        _bodyLayout->addWidget(dividerLine(_body));
    }
    // An empty layout has no category either, so the heading, and the create button for those who
    // may manage channels, are already in place above this text. The label takes the stretch
    // itself, hence the return before addStretch.
    if (layout.isEmpty()) {
        auto* none = new QLabel(QStringLiteral("No channels"), _body);
        none->setAlignment(Qt::AlignCenter);
        PanelScale::setFont(none, TarvexTypography::bodySmall());
        _bodyLayout->addWidget(none, 1);
        return;
    }
    QHash<QString, ChannelInfo> byId;
    for (const ChannelInfo& c : _state.channels) byId.insert(c.channelId, c);
    for (const ChannelTreeRow& row : channelTreeRows(layout, categoryCollapsedState())) {
        // An empty optional equals no id, so a layout with categories, or one without the mixed
        // case above, gets no such heading.
        if (row.kind == ChannelTreeRow::Kind::channel && voiceHeadingBefore == row.channelId) {
            auto* heading = sectionHeader(QStringLiteral("VOICE CHANNELS"), _body);
            heading->setObjectName("voiceChannelsHeader");
            _bodyLayout->addWidget(heading);
        }
        if (row.kind == ChannelTreeRow::Kind::category) {
            // With a category present the partition above was skipped, so the layout handed to
            // channelTreeRows still has its own order when layoutIndex goes to the header and its
            // menu.
            auto* header = new CategoryHeader(row.category, row.layoutIndex, _body);
            // Rebuilt after the click has been handled, not inside it.
            connect(header, &CategoryHeader::toggled, this, [this] {
                // This handler does not flip the flag; rebuildBody reads categoryCollapsedState
                // afresh, so the flag has to be changed by the time the queued call runs. The call
                // is dropped if the sidebar is destroyed first.
                QMetaObject::invokeMethod(
                    this, [this] { rebuildBody(); }, Qt::QueuedConnection);
            });
            connect(header, &CategoryHeader::menuRequested, this, &ChannelSidebar::categoryMenuRequested);
            _bodyLayout->addWidget(header);
            continue;
        }
        if (row.kind == ChannelTreeRow::Kind::separator) {
            auto* box = new QWidget(_body);
            auto* line = new QHBoxLayout(box);
            line->setContentsMargins(16, 8, 16, 8);
            line->addWidget(dividerLine(box));
            _bodyLayout->addWidget(box);
            continue;
        }
        const QString id = row.channelId;
        // operator[] adds a default ChannelInfo for an id it does not hold. The reference may not
        // outlive another insertion, so it is used for this row alone.
        const ChannelInfo& channel = byId[id];
        if (channel.type == ChannelType::voice) {
            // take removes the tile from the map, which is what keeps rebuildBody from discarding
            // it afterwards. A reused tile gets fresh data but no new connections: connecting
            // again would emit each signal twice.
            VoiceChannelTile* tile = _reusableVoiceTiles.take(id);
            if (tile) {
                tile->setChannel(channel, _state.joinedVoiceChannelId == id);
                tile->setParticipants(_state.participants.value(id));
            } else {
                tile = new VoiceChannelTile(channel, _state.joinedVoiceChannelId == id,
                                            _state.participants.value(id), _body);
                connect(tile, &VoiceChannelTile::openRequested, this, &ChannelSidebar::channelSelected);
                connect(tile, &VoiceChannelTile::joinRequested, this, &ChannelSidebar::voiceJoinRequested);
                connect(tile, &VoiceChannelTile::menuRequested, this, &ChannelSidebar::channelMenuRequested);
                connect(tile, &VoiceChannelTile::participantMenuRequested, this,
                        &ChannelSidebar::participantMenuRequested);
            }
            _bodyLayout->addWidget(tile);
        } else {
            auto* tile =
                new ChannelTile(channel, _state.counts.value(id), _state.selectedChannelId == id, _body);
            connect(tile, &ChannelTile::clicked, this, &ChannelSidebar::channelSelected);
            connect(tile, &ChannelTile::menuRequested, this, &ChannelSidebar::channelMenuRequested);
            _bodyLayout->addWidget(tile);
        }
    }
    _bodyLayout->addStretch(1);
}

// Found by object name, so this relies on the tile naming itself "channel:" plus its id. The
// result is null when the channel has no text tile, for example inside a folded category.
ChannelTile* ChannelSidebar::tileFor(const QString& channelId) const {
    return _body->findChild<ChannelTile*>("channel:" + channelId);
}
VoiceChannelTile* ChannelSidebar::voiceTileFor(const QString& channelId) const {
    return _body->findChild<VoiceChannelTile*>("voice:" + channelId);
}

// Reads the layout, so the ids come in the order shown. Items without a widget, such as the
// closing stretch, are skipped. Only the part up to the first colon is cut off: "voice:a:b" gives
// "a:b".
QStringList ChannelSidebar::visibleChannelIds() const {
    QStringList ids;
    for (int i = 0; i < _bodyLayout->count(); ++i) {
        QWidget* w = _bodyLayout->itemAt(i)->widget();
        if (!w) continue;
        const QString name = w->objectName();
        if (name.startsWith("channel:") || name.startsWith("voice:")) ids << name.section(':', 1);
    }
    return ids;
}

// Also true when all channels are voice: the row keeps this object name although its text then
// reads VOICE CHANNELS.
bool ChannelSidebar::showsTextChannelsHeader() const {
    return _body->findChild<QWidget*>("textChannelsHeader") != nullptr;
}

void ChannelSidebar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const TarvexTheme& theme = TarvexTheme::of(this);
    p.fillRect(rect(), theme.surface);
    // The line is the last pixel row of the plain 48 px header; at scale 1.5 the header ends at 72
    // and the line is at 71. A shown banner changes the header's height and goes without it.
    if (!_banner->shows()) p.fillRect(QRect(0, PanelScale::ipx(this, 48) - 1, width(), 1), theme.border);
    if (_state.showRightBorder) p.fillRect(QRect(width() - 1, 0, 1, height()), theme.border);
}

// The flags are keyed by name, so categories of the same name fold together, and a name without an
// entry counts as open. The rebuild runs at once here, unlike the queued one after a header click.
void ChannelSidebar::toggleCategory(const QString& name) {
    QHash<QString, bool>& flags = categoryCollapsedState();
    flags[name] = !flags.value(name, false);
    rebuildBody();
}

// The home list has no menu of its own, so nothing is emitted without a server.
void ChannelSidebar::contextMenuEvent(QContextMenuEvent* event) {
    if (_state.server) emit sidebarMenuRequested(event->globalPos());
}

}  // namespace tarvex

#include "moc_channel_sidebar.cpp"
