/*
 * Lays out the kit's components in horizontal rows, filled with fixed sample data, and opens menu,
 * toast, tooltip, call bar, notification cards and dialog over them on request. The constructor
 * builds the rows and keeps two pointers, one to place the menu and one to fake a hover, so the
 * popup methods rely on it having set both. Opening the popups also creates the call views, and
 * closing them finds those again by object name. The large-file dialog is opened separately and is
 * not touched by the closing method. Callbacks do nothing, apart from the toggles' own, so a click
 * changes only the widget itself.
 */
#include "gallery_window.h"

#include <QApplication>
#include <QEnterEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/active_call_bar.h"
#include "ui/components/confirm_large_file_share.h"
#include "ui/components/connection_progress.h"
#include "ui/components/label_type_chip.h"
#include "ui/components/palette_swatch.h"
#include "ui/components/member_search_picker.h"
#include "ui/components/notification_overlay.h"
#include "ui/components/platform_icon.h"
#include "ui/components/label_chip.h"
#include "ui/components/overlay_anchor.h"
#include "ui/components/saved_messages_avatar.h"
#include "ui/components/selector_pill.h"
#include "ui/components/server_icon_image.h"
#include "ui/components/speaking_border.h"
#include "ui/components/speaking_ring.h"
#include "ui/components/tarvex_avatar.h"
#include "ui/components/tarvex_card.h"
#include "ui/components/rainbow_slider_track_shape.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_menu.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"
#include "ui/components/tarvex_toggle.h"
#include "ui/components/tarvex_tooltip.h"

namespace tarvex {

namespace {

// Changes only the WindowText role of a copy of the label's palette, so the other roles keep what
// the label started with. The colour is fixed at this call and does not follow a later theme
// change. Callers pass a null parent when the label goes straight into another widget's
// constructor, and this window when a layout takes it.
QLabel* text(const QString& s, const TextStyle& style, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(s, parent);
    label->setFont(style.font());
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    label->setWordWrap(true);
    return label;
}

// A still picture of the slider: it handles no input, and the thumb stays at one value.
class RainbowTrack : public QWidget {
  public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return QSize(300, 28); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The track is always 300 wide and only its height follows the widget, so a wider widget
        // leaves empty space on the right. The width must stay in step with sizeHint and with the
        // thumb's arithmetic below.
        RainbowSliderTrackShape::paint(p, QRectF(0, 0, 300, height()));
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::white);
        p.setPen(QPen(QColor(0, 0, 0, 60), 1));
        // The thumb's centre runs from x = 8 to x = 292, which is 300 less 8 at each end. The
        // value 168 of 360 gives 8 + 284 * 168 / 360, about 140.5; at the hinted height of 28 the
        // centre's y is 14.
        p.drawEllipse(QPointF(8 + 284 * 168.0 / 360.0, height() / 2.0), 9, 9);
    }
};

// Draws the theme's colours as one row of squares, reading the theme at each paint, so a repaint
// is enough to pick up other colours.
class Swatches : public QWidget {
  public:
    using QWidget::QWidget;
    // Room for sixteen squares at a step of 34, so 544 wide. The paint loop runs to the theme's
    // own count instead, so a theme with more colours needs a wider hint here.
    QSize sizeHint() const override { return QSize(16 * 34, 34); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto colors = TarvexTheme::of(this).colors();
        for (int i = 0; i < colors.size(); ++i) {
            p.setPen(QPen(TarvexTheme::of(this).border, 1));
            p.setBrush(colors[i]);
            // Each square is 30 wide in a step of 34, which leaves a gap of 4. The one at index 15
            // spans x = 511 to 541, inside the hinted 544; the offset of 1 keeps the border line
            // within the widget.
            p.drawRoundedRect(QRectF(i * 34 + 1, 1, 30, 30), 6, 6);
        }
    }
};

}  // namespace

// Rows are built from top to bottom, each in a horizontal layout that gets its owner when it is
// added to the root layout. Label colours are taken from the theme once, here, while the painted
// parts read it again at each paint.
GalleryWindow::GalleryWindow(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Kit gallery"));
    const TarvexTheme& t = TarvexTheme::of(this);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(28, 24, 28, 24);
    root->setSpacing(14);
    root->addWidget(text(QStringLiteral("Kit gallery"), TarvexTypography::display(), t.textPrimary, this));
    root->addWidget(text(QStringLiteral("Theme record: sixteen colours"), TarvexTypography::caption(),
                         t.textSecondary, this));
    root->addWidget(new Swatches(this));

    auto* types = new QHBoxLayout();
    types->setSpacing(16);
    const std::pair<QString, TextStyle> styles[] = {
        {"Heading", TarvexTypography::heading()},    {"Subheading", TarvexTypography::subheading()},
        {"Body", TarvexTypography::body()},          {"Body small", TarvexTypography::bodySmall()},
        {"Label", TarvexTypography::label()},        {"Caption", TarvexTypography::caption()},
        {"mono 0xC0FFEE", TarvexTypography::mono()},
    };
    for (const auto& [name, style] : styles) {
        // A style whose own colour differs from the body style's is shown in the secondary text
        // colour. Body compares equal to itself and so gets the primary one.
        const bool secondary = style.color != TarvexTypography::body().color;
        types->addWidget(text(name, style, secondary ? t.textSecondary : t.textPrimary, this));
    }
    types->addStretch();
    root->addLayout(types);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    buttons->addWidget(new TarvexButton(
        "Filled", TarvexButtonVariant::filled, [] {}, this));
    buttons->addWidget(new TarvexButton(
        "Ghost", TarvexButtonVariant::ghost, [] {}, this));
    buttons->addWidget(new TarvexButton(
        "Outline", TarvexButtonVariant::outline, [] {}, this));
    auto* destructive = new TarvexButton(
        "Leave server", TarvexButtonVariant::outline, [] {}, this);
    destructive->setDestructive(true);
    buttons->addWidget(destructive);
    buttons->addWidget(new TarvexButton(
        "Delete", TarvexButtonVariant::danger, [] {}, this));
    auto* withIcon = new TarvexButton(
        "Copy", TarvexButtonVariant::filled, [] {}, this);
    withIcon->setIcon(KitIcon::copy);
    buttons->addWidget(withIcon);
    // The empty callback is all that sets this button apart from "Filled" besides its label.
    // Giving it a no-op lambda like the others would make the two the same.
    buttons->addWidget(new TarvexButton("Disabled", TarvexButtonVariant::filled, {}, this));
    // Kept in a member because openPopups and closePopups send this button the enter and leave
    // events that stand in for a real pointer.
    _tooltipTarget = new TarvexButton(
        "Hover me", TarvexButtonVariant::ghost, [] {}, this);
    _tooltipTarget->setCompact(true);
    new TarvexTooltip(_tooltipTarget, QStringLiteral("Tooltips wait 400 ms, then fade in below the control"));
    buttons->addWidget(_tooltipTarget);
    buttons->addStretch();
    root->addLayout(buttons);

    auto* fields = new QHBoxLayout();
    fields->setSpacing(12);
    TarvexTextField::Options search;
    search.placeholder = QStringLiteral("Search members");
    search.prefixIcon = KitIcon::search;
    search.dense = true;
    fields->addWidget(new TarvexTextField(search, this));
    TarvexTextField::Options counted;
    counted.placeholder = QStringLiteral("Display name");
    counted.maxLength = 32;
    auto* name = new TarvexTextField(counted, this);
    // The text has 26 characters against a limit of 32, so the field is shown partly used, with 6
    // left.
    name->setText(QStringLiteral("A name of twenty-six chars"));
    fields->addWidget(name);
    TarvexTextField::Options failing;
    failing.placeholder = QStringLiteral("Invite code");
    auto* invite = new TarvexTextField(failing, this);
    invite->setText(QStringLiteral("xyz"));
    invite->setErrorText(QStringLiteral("That invite has expired"));
    fields->addWidget(invite);
    root->addLayout(fields);

    auto* toggles = new QHBoxLayout();
    toggles->setSpacing(14);
    for (bool on : {true, false}) {
        auto* toggle = new TarvexToggle(on, nullptr, this);
        // The handler needs the toggle's pointer, so it is attached after construction. It
        // captures that pointer by value: the local variable ends with each pass of the loop, and
        // a reference to it would dangle.
        toggle->setOnChanged([toggle](bool v) { toggle->setValue(v); });
        toggles->addWidget(toggle);
    }
    // Gets an empty handler that is not replaced afterwards, unlike the two above; the caption
    // beside it names this state as disabled.
    toggles->addWidget(new TarvexToggle(true, {}, this));
    toggles->addWidget(
        text(QStringLiteral("on · off · disabled"), TarvexTypography::caption(), t.textSecondary, this));
    toggles->addSpacing(24);
    toggles->addWidget(new RainbowTrack(this));
    toggles->addStretch();
    root->addLayout(toggles);

    auto* rows = new QHBoxLayout();
    rows->setSpacing(10);
    const QString rowNames[] = {"Pressable row", "Rest colour", "Disabled"};
    // One base set of options with a single change per row: none for index 0, a resting colour for
    // 1, the disabled flag for 2. The tap handler is set on all three, so the last row is disabled
    // by its flag and not by a missing handler.
    for (int i = 0; i < 3; ++i) {
        TarvexPressable::Options o;
        o.onTap = [] {};
        o.cornerRadius = t.radiusMd;
        o.padding = QMargins(14, 10, 14, 10);
        if (i == 1) o.restColor = t.surface;
        if (i == 2) o.disabled = true;
        auto* row =
            new TarvexPressable(text(rowNames[i], TarvexTypography::body(), t.textPrimary, nullptr), o, this);
        rows->addWidget(row);
    }
    // Relies on the first item of this row being a widget. A spacing or stretch added ahead of it
    // would make widget() return null, and openPopups reads the anchor's height without a check.
    _menuAnchor = rows->itemAt(0)->widget();
    rows->addStretch();
    root->addLayout(rows);

    auto* media = new QHBoxLayout();
    media->setSpacing(12);
    media->addWidget(new TarvexAvatar({.peerId = "12D3KooWAlice", .size = 40}, this));
    auto* framed = new TarvexAvatar({.peerId = "mq7Bob", .size = 40, .frameId = "b:280"}, this);
    media->addWidget(framed);
    media->addWidget(new TarvexAvatar({.peerId = "zed", .size = 23}, this));
    media->addWidget(new SavedMessagesAvatar(40, this));
    media->addWidget(
        new ServerIconImage({.serverId = "s",
                             .size = 40,
                             .fallback = text("TS", TarvexTypography::label(), t.textPrimary, nullptr)},
                            this));
    // The avatar is made without a parent because the border receives it as its content.
    media->addWidget(new SpeakingBorder(true, new TarvexAvatar({.peerId = "speaker", .size = 40}), {}, this));
    auto* ringed = new TarvexAvatar({.peerId = "ring", .size = 40}, this);
    auto* ring = new SpeakingRing(true, t.radiusMd, 2.5, ringed);
    // The ring is a child of the avatar and sits in no layout, so nothing else here gives it a
    // size. It has to match the avatar's size of 40; change both together.
    ring->resize(40, 40);
    media->addWidget(ringed);
    for (ConnectionStage s : {ConnectionStage::offline, ConnectionStage::alone, ConnectionStage::encrypted,
                              ConnectionStage::customNetwork})
        media->addWidget(new ConnectionProgress(s, std::nullopt, this));
    media->addStretch();
    root->addLayout(media);

    auto* chips = new QHBoxLayout();
    chips->setSpacing(8);
    chips->addWidget(new SelectorPill(
        "720p", false, [] {}, QMargins(12, 6, 12, 6), true, this));
    chips->addWidget(new SelectorPill(
        "1080p", true, [] {}, QMargins(12, 6, 12, 6), true, this));
    chips->addWidget(new LabelChip(
        {"1", "Artists", "#3B82F6"}, true, false, [] {}, this));
    chips->addWidget(new LabelChip(
        {"2", "Night owls", "#F59E0B"}, false, false, [] {}, this));
    chips->addWidget(new LabelChip({"3", "Moderators", "#10B981", true}, true, true, {}, this));
    chips->addWidget(new LabelTypeChip(
        KitIcon::emptyCircle, "Cosmetic", false, [] {}, this));
    chips->addWidget(new LabelTypeChip(
        KitIcon::shield, "Access", true, [] {}, this));
    chips->addWidget(new PaletteSwatch(
        QColor("#EF4444"), true, [] {}, 24, this));
    chips->addWidget(new PaletteSwatch(
        QColor("#3B82F6"), false, [] {}, 24, this));
    for (const char* key : {"pc", "mac", "linux", "playstation", "xbox", "nintendo", "android", "steamdeck"})
        chips->addWidget(new PlatformIcon(key, 12, t.textSecondary, this));
    chips->addSpacing(16);
    chips->addWidget(new TarvexCard(
        text("A plain card for dashboard sections", TarvexTypography::bodySmall(), t.textSecondary, nullptr),
        QMargins(16, 16, 16, 16), this));
    chips->addStretch();
    root->addLayout(chips);

    auto* shared = new QHBoxLayout();
    shared->setSpacing(16);
    // Fills only the three fields the picker's callbacks and sample data use; the rest of the
    // record stays as constructed.
    const auto member = [](std::string peer, std::string name, std::string nickname) {
        wire::MemberFfi m;
        m.peerId = std::move(peer);
        m.displayName = std::move(name);
        m.nickname = std::move(nickname);
        return m;
    };
    MemberSearchPicker::Options picker;
    picker.members = {member("12D3KooWAliceAlice", "Alice", ""), member("12D3KooWBobBobBob", "Bob", "Bobby"),
                      member("12D3KooWCarolCarol", "Carol", "")};
    // A nickname wins over the display name when it is not empty: the second member is listed as
    // "Bobby", while the first, with an empty nickname, is listed as "Alice".
    picker.nameOf = [](const wire::MemberFfi& m) {
        return QString::fromStdString(m.nickname.empty() ? m.displayName : m.nickname);
    };
    // Makes a new chip on each call and returns it without a parent, leaving its placement to the
    // picker. Only Alice's chip gets true for its first flag, so the list shows both looks.
    picker.trailing = [](const wire::MemberFfi& m) -> QWidget* {
        return new LabelChip({"1", "Artists", "#3B82F6"}, m.displayName == "Alice", false, [] {});
    };
    picker.onPick = [](const wire::MemberFfi&) {};
    picker.maxHeight = 120;
    auto* pickerView = new MemberSearchPicker(picker, this);
    pickerView->setFixedWidth(380);
    shared->addWidget(pickerView);
    // Starts 3725 seconds in the past, that is 1 hour, 2 minutes and 5 seconds, so the text has an
    // hours part from the start.
    shared->addWidget(new CallDurationText(QDateTime::currentDateTime().addSecs(-3725),
                                           TarvexTypography::mono().withColor(t.textSecondary), this),
                      0, Qt::AlignTop);
    shared->addStretch();
    root->addLayout(shared);
    // Takes up spare height, so the rows stay together at the top of a tall window.
    root->addStretch();
}

// Adds a call bar and a notification overlay as children of this window, with made-up state. Run
// closePopups before calling it again: that method looks up one widget per name, so a second pair
// would leave one behind.
void GalleryWindow::openCallViews() {
    auto* bar = new ActiveCallBar(nullptr, this);
    bar->setObjectName("galleryCallBar");
    CallBarState call;
    call.status = CallStatus::active;
    call.peerId = QStringLiteral("12D3KooWAlice");
    // 754 seconds ago, so the call appears to have been running for 12 minutes and 34 seconds.
    call.startedAt = QDateTime::currentDateTime().addSecs(-754);
    call.isVideoEnabled = true;
    bar->setCallState(call);
    CallRecordingState recording;
    // Names the same peer as the call above, so the other side of this call is the one recording.
    recording.remoteRecorders = {QStringLiteral("12D3KooWAlice")};
    bar->setRecordingState(recording);

    auto* overlay = new NotificationOverlay(this);
    overlay->setObjectName("galleryNotifications");
    NotificationCard dm;
    // For a direct message the card, its avatar and the peer share one id. The channel card below
    // differs: its id joins server and channel, and its avatar id is the server's.
    dm.id = dm.avatarId = QStringLiteral("12D3KooWBob");
    dm.peerId = dm.id;
    dm.isDm = true;
    dm.title = QStringLiteral("Bob");
    dm.messages = {{"Bob", "Are you joining the call tonight?", {}}, {"Bob", "Bring the map file", {}}};
    NotificationCard channel;
    channel.id = QStringLiteral("srv:general");
    channel.avatarId = QStringLiteral("srv");
    channel.serverId = QStringLiteral("srv");
    channel.channelId = QStringLiteral("general");
    channel.title = QStringLiteral("Tarvex Club > #general");
    channel.messages = {{"Carol", "The new build is up, release notes are pinned", {}}};
    // Set before the cards are handed over, so the long delay is already in place when they
    // arrive.
    overlay->setDismissDelay(60000);
    overlay->setCards({channel, dm});
    overlay->show();
}

// Fills the whole window, since the layouts leave margins and gaps that no child widget paints.
void GalleryWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), TarvexTheme::of(this).background);
}

// Needs the constructor's two pointers. The menu is anchored at the lower left corner of the first
// pressable row, since the offset is 0 across and the row's full height down.
void GalleryWindow::openPopups() {
    const QPoint anchor = overlayAnchorOf(_menuAnchor, QPoint(0, _menuAnchor->height()));
    showTarvexMenu(
        anchor,
        [] {
            // The entries cover the menu's variants: a section, an icon, a value hint with a
            // submenu, a check mark, a divider and a danger item. "Unavailable entry" has neither
            // action nor submenu, which is what sets it apart from "Show in folder". The builder
            // captures nothing, so it does not matter when the menu runs it.
            return QList<TarvexMenuEntry>{
                TarvexMenuSection{QStringLiteral("Server")},
                TarvexMenuItem{.icon = KitIcon::copy, .label = "Copy server ID", .action = [] {}},
                TarvexMenuItem{.icon = KitIcon::settings,
                               .label = "Notifications",
                               .valueHint = "Mentions",
                               .submenu = {TarvexMenuItem{.label = "All", .action = [] {}}}},
                TarvexMenuItem{.label = "Show in folder", .action = [] {}, .checked = true},
                TarvexMenuItem{.label = "Unavailable entry"},
                TarvexMenuDivider{},
                TarvexMenuItem{
                    .icon = KitIcon::trash, .label = "Leave server", .action = [] {}, .danger = true},
            };
        },
        this);
    TarvexToast::show(this, QStringLiteral("Copied to clipboard"), TarvexToastType::success, 60000);
    openCallViews();
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
    // Delivers a made-up enter event, so the tooltip can appear without the pointer being over the
    // button. sendEvent returns only after the event is handled, which is why an event on the
    // stack will do.
    QApplication::sendEvent(_tooltipTarget, &enter);
}

// Can be called with nothing open: the menu is checked for null, and deleting a null pointer does
// nothing. The leave event undoes the enter event sent by openPopups.
void GalleryWindow::closePopups() {
    if (auto* menu = findChild<TarvexMenu*>()) menu->dismiss();
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(_tooltipTarget, &leave);
    // The names must match those set in openCallViews. Both widgets are destroyed at once and not
    // on a later turn of the event loop, so this must not be called from one of their own
    // handlers.
    delete findChild<ActiveCallBar*>("galleryCallBar");
    delete findChild<NotificationOverlay*>("galleryNotifications");
}

void GalleryWindow::openDialog() {
    // The size is 35 * 1024 * 1024 bytes, or 35 MiB. The answer goes to an empty callback, so
    // either choice has no effect here.
    askLargeFileShare(this, QStringLiteral("holiday.mkv"), 36700160, [](bool) {});
}

}  // namespace tarvex

#include "moc_gallery_window.cpp"
