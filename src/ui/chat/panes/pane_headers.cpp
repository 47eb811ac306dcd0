/*
 * Builds the header strips above a direct chat and above a server channel. Each header makes its
 * widgets once in its constructor, then keeps the last state it was given and sets the visibility,
 * texts and looks of those widgets from it, in DmPaneHeader::setState() and
 * ChannelPaneHeader::relayout(). Clicks leave as signals; the headers change no chat state
 * themselves. setPhoneBack() switches a header to its phone form, which adds a back button, hides
 * or rewires some buttons and shows an extra line, and there is no way back from it. Long names
 * are cut to the width at hand, with the whole text kept in the label's "fullText" property.
 */
#include "pane_headers.h"

#include <QHBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "header_button.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/avatar_presence_dot.h"
#include "ui/components/connection_progress.h"
#include "ui/components/saved_messages_avatar.h"
#include "ui/components/tarvex_avatar.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_tooltip.h"

namespace tarvex {

namespace {

// Cuts from the stored whole text and not from the shown one, so letters come back when the label
// widens. A label narrower than 40 px is cut as if it were 40 px wide.
QString paneHeaderElided(const QLabel* label) {
    return label->fontMetrics().elidedText(label->property("fullText").toString(), Qt::ElideRight,
                                           std::max(40, label->width()));
}

// Cuts the label's text again whenever its width changes (the header widening, buttons going).
class PaneHeaderElideOnResize : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only a text given through setElided is cut again; one set whole (a chip) stays.
        if (event->type() == QEvent::Resize && watched->property("fullText").isValid()) {
            // The cast holds because line() installs this filter on labels only.
            auto* label = static_cast<QLabel*>(watched);
            label->setText(paneHeaderElided(label));
        }
        // The event is passed on, so the label still handles its own resize.
        return false;
    }
};

QLabel* line(const TextStyle& style, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFont(style.font());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    // Names come from people: plain text shows a name with tags in it as typed instead of as
    // formatting.
    label->setTextFormat(Qt::PlainText);
    label->setMinimumWidth(0);
    // With the width hint ignored and no minimum, a long text can't widen the header or push the
    // buttons out. It also means that a newly cut text doesn't ask for another width.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The label owns the filter, so both go together.
    label->installEventFilter(new PaneHeaderElideOnResize(label));
    return label;
}

// One line high, cut with an ellipsis.
void setElided(QLabel* label, const QString& text) {
    // Stored first, because paneHeaderElided() reads it on the next line. The text getters of both
    // headers read it too and so return names uncut.
    label->setProperty("fullText", text);
    label->setText(paneHeaderElided(label));
}

void paintHeaderBackground(QWidget* w) {
    const TarvexTheme& theme = TarvexTheme::of(w);
    QPainter p(w);
    p.fillRect(w->rect(), theme.surface);
    // The border is the bottom pixel row, drawn over the surface; the headers' bottom margin is 1
    // px larger than the top one.
    p.fillRect(QRect(0, w->height() - 1, w->width(), 1), theme.border);
}

}  // namespace

// Puts the back button at index 0 of the row, which moves everything else one place right. Each
// call adds another button, so a header should call it once.
TarvexButton* addPhoneBackButton(QWidget* header, QHBoxLayout* row, std::function<void()> onBack) {
    auto* back = new TarvexButton(QString(), TarvexButtonVariant::ghost, std::move(onBack), header);
    back->setIcon(KitIcon::chevronLeft);
    back->setCompact(true);
    back->setAccessibleName(QStringLiteral("Back"));
    back->setObjectName(QStringLiteral("mobileBack"));
    row->insertWidget(0, back);
    // Only the left margin changes, to 4 px, which brings the button nearer the edge.
    row->setContentsMargins(4, row->contentsMargins().top(), row->contentsMargins().right(),
                            row->contentsMargins().bottom());
    return back;
}

void DmPaneHeader::setPhoneBack(std::function<void()> onBack) {
    // Set before setState() runs, which reads it for the avatar's place, the presence dot and the
    // buttons to hide.
    _phone = true;
    addPhoneBackButton(this, _row, std::move(onBack));
    // The picture is made again, with its presence dot.
    delete _avatar;
    // The null pointer makes setState() build a new avatar although the state handed to it is the
    // one already held; it also keeps it from touching the deleted widget.
    _avatar = nullptr;
    setState(_state);
}

DmPaneHeader::DmPaneHeader(QWidget* parent) : QWidget(parent) {
    setFixedHeight(kHeight);
    const TarvexTheme& theme = TarvexTheme::of(this);
    _row = new QHBoxLayout(this);
    _row->setContentsMargins(12, 6, 8, 7);
    _row->setSpacing(6);
    auto* titles = new QWidget(this);
    auto* column = new QVBoxLayout(titles);
    column->setContentsMargins(4, 0, 4, 0);
    column->setSpacing(0);
    _title = line(TarvexTypography::body().withSize(13).withWeight(600), theme.textPrimary, titles);
    _subtitle = line(TarvexTypography::caption().withSize(10), theme.textSecondary, titles);
    column->addStretch(1);
    column->addWidget(_title);
    column->addWidget(_subtitle);
    column->addStretch(1);
    // The titles take all the spare width, which keeps the badge and buttons at the right end.
    _row->addWidget(titles, 1);
    _badge = new ConnectionProgress(ConnectionStage::offline, std::nullopt, this);
    _row->addWidget(_badge);
    _voice = new HeaderButton(HeaderGlyph::voiceCall, QString(), this);
    _video = new HeaderButton(HeaderGlyph::videoCall, QString(), this);
    _search = new HeaderButton(HeaderGlyph::search, QStringLiteral("Search messages"), this);
    _profile = new HeaderButton(HeaderGlyph::profile, QString(), this);
    _mute = new HeaderButton(HeaderGlyph::bellOn, QString(), this);
    _split = new HeaderButton(HeaderGlyph::split, QString(), this);
    for (auto* b : {_voice, _video, _search, _profile, _mute, _split}) _row->addWidget(b);
    connect(_voice, &HeaderButton::clicked, this, [this] {
        // _phone is read at the click, so a later setPhoneBack() takes effect without connecting
        // again. The signal's argument is false for voice and true for video.
        if (_phone)
            emit phoneCallRequested(false);
        else
            emit voiceCallClicked();
    });
    connect(_video, &HeaderButton::clicked, this, [this] {
        if (_phone)
            emit phoneCallRequested(true);
        else
            emit videoCallClicked();
    });
    connect(_search, &HeaderButton::clicked, this, &DmPaneHeader::searchClicked);
    connect(_profile, &HeaderButton::clicked, this, &DmPaneHeader::profileClicked);
    connect(_mute, &HeaderButton::clicked, this, &DmPaneHeader::muteClicked);
    connect(_split, &HeaderButton::clicked, this, &DmPaneHeader::splitClicked);
    // The default state makes the first avatar and gives the buttons their tooltips, so the header
    // is complete before the first real state arrives.
    setState(DmHeaderState{});
}

// Applies a whole state: every call sets all parts again, except the avatar, which is rebuilt only
// when the person, their name or the saved-messages flag changes. A mere change of presence
// therefore keeps the picture.
void DmPaneHeader::setState(const DmHeaderState& state) {
    // The initials come from the person's name, so a name that arrives or changes redraws them.
    const bool avatarChanged = !_avatar || state.peerId != _state.peerId ||
                               state.savedMessages != _state.savedMessages ||
                               state.displayName != _state.displayName;
    // Must follow the comparison above, which needs the old state.
    _state = state;
    if (avatarChanged) {
        // The header may be handling a click of its own that led to this state.
        if (_avatar) {
            // deleteLater() waits for the event loop; hiding keeps the old picture from showing
            // beside the new one until then.
            _avatar->hide();
            _avatar->deleteLater();
        }
        if (state.savedMessages) {
            _avatar = new SavedMessagesAvatar(28, this);
        } else {
            TarvexAvatar::Options options;
            options.peerId = state.peerId;
            options.name = state.displayName;
            options.size = 28;
            options.animate = false;
            _avatar = new TarvexAvatar(options, this);
        }
        // Index 0 belongs to the back button on the phone, so the avatar goes to 1 there.
        _row->insertWidget(_phone ? 1 : 0, _avatar);
        // On the phone the person's presence is a dot on their picture, as in the chats list.
        _presence = _phone && !state.savedMessages ? new AvatarPresenceDot(_avatar, 8, &TarvexTheme::surface)
                                                   : nullptr;
    }
    const HeaderTitle title =
        dmHeaderTitle(state.savedMessages, state.displayName, state.peerId, state.localNickname);
    setElided(_title, title.first);
    // Saved messages have no other person, so the badge, both call buttons and the mute button are
    // hidden for them.
    const bool peer = !state.savedMessages;
    if (_phone && peer) {
        // And the line under the name says it.
        const TarvexTheme& theme = TarvexTheme::of(this);
        QPalette palette = _subtitle->palette();
        palette.setColor(QPalette::WindowText, state.online ? theme.success : theme.textSecondary);
        _subtitle->setPalette(palette);
        _subtitle->setVisible(true);
        setElided(_subtitle, state.online ? QStringLiteral("Online") : QStringLiteral("Offline"));
        if (_presence) _presence->setOnline(state.online);
    } else {
        _subtitle->setVisible(title.second.has_value());
        // Without a second title the old text stays in the property; subtitleText() checks
        // visibility so as not to return it.
        if (title.second) setElided(_subtitle, *title.second);
    }

    const ConnectionStage stage = dmConnectionStage(state.peerConnected, state.peerHidden, state.customRelay);
    _badge->setVisible(peer);
    _badge->setStage(stage);
    if (auto* tip = TarvexTooltip::of(_badge)) {
        // A stage without wording of its own for direct chats falls back to the badge's general
        // tooltip.
        tip->setMessage(dmConnectionTooltip(stage).value_or(ConnectionProgress::defaultTooltip(stage)));
    }

    const HeaderButtonLook voice = voiceCallButtonLook(state.online, state.busy, state.inCallHere);
    _voice->setVisible(peer);
    _voice->setGlyph(voice.inCall ? HeaderGlyph::inCall : HeaderGlyph::voiceCall);
    _voice->setTooltip(voice.tooltip, voice.label);
    // On the phone the button of a call with this person opens its page.
    _voice->setActive(voice.enabled || (_phone && voice.inCall));
    // The same button serves in and out of a call, so the colour has to be cleared again or it
    // would stay green after the call.
    if (voice.inCall)
        _voice->setColor(TarvexTheme::of(this).success);
    else
        _voice->clearColor();
    const HeaderButtonLook video = videoCallButtonLook(state.online, state.busy);
    _video->setVisible(peer);
    _video->setTooltip(video.tooltip, video.label);
    _video->setActive(video.enabled);

    _search->setOn(state.searchOpen);
    // On the phone a tap on the name or picture, sent as titleClicked, stands in for this button.
    _profile->setVisible(!_phone);
    _profile->setOn(state.profilePanel);
    _profile->setTooltip(profileToggleTooltip(state.profilePanel));
    _mute->setVisible(peer);
    _mute->setGlyph(state.notificationsOn ? HeaderGlyph::bellOn : HeaderGlyph::bellOff);
    _mute->setTooltip(muteToggleTooltip(state.notificationsOn));
    _mute->setDimmed(state.notificationsOn ? 1.0 : 0.4);
    _split->setVisible(state.dockLayout && !_phone);
    _split->setOn(state.split);
    _split->setTooltip(splitToggleTooltip(state.split));
}

QString DmPaneHeader::titleText() const {
    return _title->property("fullText").toString();
}
QString DmPaneHeader::subtitleText() const {
    // isVisibleTo() asks whether the line would show if the header did, so the answer is right
    // even before the header is on screen.
    return _subtitle->isVisibleTo(this) ? _subtitle->property("fullText").toString() : QString();
}

void DmPaneHeader::paintEvent(QPaintEvent*) {
    paintHeaderBackground(this);
}

bool DmPaneHeader::onName(const QPoint& at) const {
    // The name and the line under it stand in a column of their own.
    return _title->parentWidget()->geometry().contains(at) || (_avatar && _avatar->geometry().contains(at));
}

void DmPaneHeader::mousePressEvent(QMouseEvent* event) {
    // Taken here so that the release comes back to the header.
    if (_phone && event->button() == Qt::LeftButton && onName(event->position().toPoint())) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void DmPaneHeader::mouseReleaseEvent(QMouseEvent* event) {
    // The release must be on the name as well: a press that slides off it before letting go emits
    // nothing.
    if (_phone && event->button() == Qt::LeftButton && onName(event->position().toPoint())) {
        emit titleClicked();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

ChannelPaneHeader::ChannelPaneHeader(const QString& serverId, bool reduceMotion, QWidget* parent)
    : QWidget(parent) {
    setFixedHeight(kHeight);
    // Stored before relayout() at the end of the constructor reads _state.
    _state.serverId = serverId;
    const TarvexTheme& theme = TarvexTheme::of(this);
    auto* row = new QHBoxLayout(this);
    _row = row;
    row->setContentsMargins(12, 6, 8, 7);
    row->setSpacing(6);
    _glyph = new HeaderButton(isConferenceServer(serverId) ? HeaderGlyph::videoCall : HeaderGlyph::hash,
                              QString(), this, 20, 18);
    // This button is only a picture of the channel's kind: it is inactive and its click is
    // connected to nothing.
    _glyph->setActive(false);
    _glyph->setColor(theme.textSecondary);
    auto* titles = new QWidget(this);
    auto* titleColumn = new QVBoxLayout(titles);
    titleColumn->setContentsMargins(0, 0, 0, 0);
    titleColumn->setSpacing(0);
    _name = line(TarvexTypography::subheading().withWeight(600), theme.textPrimary, titles);
    _serverName = line(TarvexTypography::caption().withSize(10), theme.textSecondary, titles);
    _serverName->setObjectName(QStringLiteral("channelServerName"));
    _serverName->hide();
    titleColumn->addStretch(1);
    titleColumn->addWidget(_name);
    titleColumn->addWidget(_serverName);
    titleColumn->addStretch(1);
    _chip = line(TarvexTypography::caption().withWeight(600), theme.accentText, this);
    // The text is set directly and not through setElided(), so there is no "fullText" and the
    // resize filter leaves the chip alone.
    _chip->setText(QString::fromLatin1(kEphemeralChipText));
    // Undoes the ignored width that line() sets; the chip would otherwise have no width of its own
    // and could be squeezed to nothing.
    _chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    _chip->setContentsMargins(6, 1, 6, 1);
    // Without this the Window colour set below, the accent at 12 % opacity, would not be painted.
    _chip->setAutoFillBackground(true);
    QPalette chipPalette = _chip->palette();
    QColor tint = theme.accent;
    tint.setAlphaF(0.12f);
    chipPalette.setColor(QPalette::Window, tint);
    _chip->setPalette(chipPalette);
    new TarvexTooltip(_chip, QString::fromLatin1(kEphemeralChipTooltip));
    _nsfw = new NsfwBadge(this);
    _status = new ChannelConnectionStatus(serverId, reduceMotion, this);
    _pinned = new HeaderButton(HeaderGlyph::pin, QString(), this);
    _pinned->setColor(theme.accent);
    _search = new HeaderButton(HeaderGlyph::search, QStringLiteral("Search messages"), this);
    _members = new HeaderButton(HeaderGlyph::members, QStringLiteral("Toggle member panel"), this);
    _split = new HeaderButton(HeaderGlyph::split, QString(), this);
    row->addWidget(_glyph);
    row->addWidget(titles, 1);
    row->addWidget(_chip);
    row->addWidget(_nsfw);
    row->addWidget(_status);
    for (auto* b : {_pinned, _search, _members, _split}) row->addWidget(b);
    connect(_pinned, &HeaderButton::clicked, this, &ChannelPaneHeader::pinnedClicked);
    connect(_search, &HeaderButton::clicked, this, &ChannelPaneHeader::searchClicked);
    connect(_members, &HeaderButton::clicked, this, [this] {
        // Decided at the click, as with the call buttons: the phone asks for the member sheet, the
        // desktop toggles the panel.
        if (_phone)
            emit membersRequested();
        else
            emit memberPanelClicked();
    });
    connect(_split, &HeaderButton::clicked, this, &ChannelPaneHeader::splitClicked);
    connect(_status, &ChannelConnectionStatus::retryRequested, this, &ChannelPaneHeader::retrySyncRequested);
    relayout();
}

void ChannelPaneHeader::setPhoneBack(std::function<void()> onBack) {
    _phone = true;
    addPhoneBackButton(this, _row, std::move(onBack));
    // The phone flag changes which parts show, so the row is worked out again at once.
    relayout();
}

void ChannelPaneHeader::setState(const ChannelHeaderState& state) {
    // Replaces the whole state, serverId included, while the glyph and the connection status keep
    // the server given to the constructor. A new state should therefore carry the same id.
    _state = state;
    relayout();
}

QString ChannelPaneHeader::nameText() const {
    return _name->property("fullText").toString();
}

QString ChannelPaneHeader::serverNameText() const {
    return _serverName->isVisibleTo(this) ? _serverName->property("fullText").toString() : QString();
}

// Works out the whole row from the width, _state and _phone. The constructor, setPhoneBack(),
// setState() and each resize end here, so anything shown must follow from those three.
void ChannelPaneHeader::relayout() {
    _items = channelHeaderItems(width(), isConference(), _state.nsfw, _state.pinnedCount, _state.dockLayout);
    setElided(_name, _state.channelName);
    // On the phone the page has no server beside it: the header names it.
    _serverName->setVisible(_phone && !_state.serverName.isEmpty());
    // The line is visible only on the phone and with a server name; at other times its stored text
    // may be old, which serverNameText() hides by checking visibility.
    if (_serverName->isVisibleTo(this)) setElided(_serverName, _state.serverName);
    _chip->setVisible(_items.ephemeralChip);
    _nsfw->setVisible(_items.nsfwBadge);
    _status->setVisible(_items.connectionStatus);
    // A hidden status gets no updates. When it comes back, this same pass hands it the current
    // state, so it doesn't return with an old one.
    if (_items.connectionStatus) _status->setState(_state.status);
    _pinned->setVisible(_items.pinnedButton);
    // Without a tooltip for the count, the button keeps its last tooltip and number; its
    // visibility is decided separately above.
    if (const auto tip = pinnedButtonTooltip(_state.pinnedCount)) {
        _pinned->setTooltip(*tip);
        _pinned->setCount(_state.pinnedCount);
    }
    _search->setOn(_state.searchOpen);
    // On the phone the button opens the member sheet; no panel stands beside the page.
    _members->setVisible(_items.memberToggle);
    _members->setOn(_state.memberPanel && !_phone);
    _members->setTooltip(_phone ? QStringLiteral("Members") : QStringLiteral("Toggle member panel"));
    // The dock layout and width decide through channelHeaderItems(), and the phone rules the
    // button out on top of that.
    _split->setVisible(_items.splitToggle && !_phone);
    _split->setOn(_state.split);
    _split->setTooltip(splitToggleTooltip(_state.split));
}

void ChannelPaneHeader::resizeEvent(QResizeEvent*) {
    // The width is an input to the choice of items, so parts can come and go as the header is
    // resized.
    relayout();
}

void ChannelPaneHeader::paintEvent(QPaintEvent*) {
    paintHeaderBackground(this);
}

}  // namespace tarvex

#include "moc_pane_headers.cpp"
