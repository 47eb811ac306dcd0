/*
 * Shows and edits one server's settings in a single scrolling column. The constructor builds the
 * sections up front, `applyGates()` then shows or hides them by the user's permissions and role,
 * and a detached `load()` fills in what has to be read first. Sections are kept in a map by title,
 * and `_body` is the layout of the newest one, to which the build steps add. The saving coroutines
 * check after waiting that the page still exists, since it can be closed meanwhile. Icon and
 * banner are redrawn from the picture holders and from pictures still pending.
 */
#include "ui/phone/servers/mobile_server_settings_page.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <limits>

#include "app/detached_task.h"
#include "app/providers/app_state.h"
#include "ui/common/people/people_dialogs.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/chat/text/tarvex_link.h"
#include "ui/components/animated_gif_image.h"
#include "ui/components/kit_icon_view.h"
#include "ui/components/server_icon_image.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_spinner.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"
#include "ui/components/tarvex_toggle.h"
#include "ui/phone/phone_parts.h"
#include "ui/phone/servers/mobile_layout_editor.h"
#include "ui/phone/servers/mobile_server_notifications.h"
#include "ui/phone/settings/phone_settings_parts.h"
#include "ui/settings/server_admin_flows.h"
#include "ui/settings/server_template_flow.h"
#include "ui/user_settings/settings_io.h"

namespace tarvex {

namespace {

// A section's title, semi-bold, between two hairlines at 30 % alpha, in the secondary text colour
// or the danger colour.
class SectionDivider : public QWidget {
  public:
    // The stretches on both sides centre the title and leave free the space in which
    // `paintEvent()` draws the two lines.
    SectionDivider(const QString& title, bool danger) : _danger(danger) {
        setObjectName(QStringLiteral("sectionDivider"));
        _label = phoneLabel(title, TarvexTypography::caption().withWeight(600).withLetterSpacing(0.5),
                            _danger ? &TarvexTheme::danger : &TarvexTheme::textSecondary, this);
        _label->setAccessibleName(title);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 8, 0, 4);
        row->setSpacing(8);
        row->addStretch(1);
        row->addWidget(_label);
        row->addStretch(1);
    }
    QString title() const { return _label->text(); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QColor line = withAlpha(colour(), 0.3);
        // The height comes from the label and not from the widget, whose margins of 8 above and 4
        // below put the text off centre. With a widget 300 wide and a label at 100 with width 100,
        // the left line covers 0 to 92. `right()` is 199, so the right line starts at 207 and is
        // 93 wide.
        const int y = _label->geometry().center().y();
        p.fillRect(QRect(0, y, _label->x() - 8, 1), line);
        const int right = _label->geometry().right() + 8;
        p.fillRect(QRect(right, y, width() - right, 1), line);
    }

  private:
    QColor colour() const {
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        return _danger ? theme.danger : theme.textSecondary;
    }
    bool _danger;
    QLabel* _label;
};

QLabel* caption(const QString& text) {
    QLabel* label = phoneLabel(text, TarvexTypography::caption(), &TarvexTheme::textSecondary, nullptr);
    label->setWordWrap(true);
    return label;
}

// A field of several lines also gets a character counter. The description with 3 lines shows one,
// the names with a single line don't.
TarvexTextField* field(const QString& placeholder, int maxLength, const QString& name, int lines = 1) {
    TarvexTextField::Options options;
    options.placeholder = placeholder;
    options.maxLength = maxLength;
    options.maxLines = lines;
    options.showCounter = lines > 1;
    auto* f = new TarvexTextField(options);
    f->setObjectName(name);
    return f;
}

TarvexButton* button(const QString& text, TarvexButtonVariant variant, const QString& name,
                     std::function<void()> press, bool compact = false) {
    auto* b = new TarvexButton(text, variant, std::move(press));
    b->setObjectName(name);
    b->setCompact(compact);
    return b;
}

// Lays the parts out from left to right, each with its stretch factor. A null widget stands for
// empty space of that factor, so `{nullptr, 1}` before a button pushes it to the right edge.
QWidget* row(std::initializer_list<std::pair<QWidget*, int>> parts, int spacing = 8) {
    auto* holder = new QWidget();
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(spacing);
    for (const auto& [widget, stretch] : parts) {
        if (widget)
            line->addWidget(widget, stretch);
        else
            line->addStretch(stretch);
    }
    return holder;
}

// A setting's title and hint beside its toggle.
QWidget* toggleRow(const QString& title, const QString& hint, TarvexToggle* toggle) {
    auto* texts = new QWidget();
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(phoneLabel(title, TarvexTypography::body(), &TarvexTheme::textPrimary, nullptr));
    column->addWidget(caption(hint));
    return row({{texts, 1}, {toggle, 0}}, 12);
}

// A full-width row: icon, label, chevron.
QWidget* navRow(KitIcon icon, const QString& label, std::function<void()> onTap) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    auto* face = row({{new KitIconView(icon, &TarvexTheme::textSecondary, 18), 0},
                      {phoneElidedLabel(label, TarvexTypography::body(), &TarvexTheme::textPrimary), 1},
                      {new KitIconView(KitIcon::chevronRight, &TarvexTheme::textSecondary, 16), 0}},
                     12);
    auto* pressable = new TarvexPressable(face, {.onTap = std::move(onTap),
                                                 .cornerRadius = theme.radiusSm,
                                                 .padding = QMargins(4, 10, 4, 10),
                                                 .semanticLabel = label});
    pressable->setObjectName(QStringLiteral("navRow:") + label);
    return pressable;
}

// Stands in for a missing server icon: the first letter of the name in upper case, or "?" for an
// empty name. The letter is 0.4 of the side, so 32 for the icon of 80.
QWidget* letterFallback(const QString& name, int size) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    QLabel* letter =
        phoneLabel(name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper(),
                   TarvexTypography::heading().withSize(size * 0.4), &TarvexTheme::textPrimary, nullptr);
    letter->setAlignment(Qt::AlignCenter);
    letter->setFixedSize(size, size);
    // A label paints no background by itself. Filling has to be switched on, and the colour is
    // then taken from the palette's Window role.
    letter->setAutoFillBackground(true);
    QPalette palette = letter->palette();
    palette.setColor(QPalette::Window, theme.surfaceAlt);
    letter->setPalette(palette);
    return letter;
}

// The frame must already have a layout. The old content is cleared first, so a frame holds one
// picture at a time.
void refill(QWidget* frame, QWidget* content) {
    clearPhoneLayout(frame->layout());
    frame->layout()->addWidget(content);
}

}  // namespace

MobileServerSettingsPage::MobileServerSettingsPage(AppState& state, const QString& serverId,
                                                   std::function<void(QString)> open,
                                                   std::function<void()> close, QWidget* parent)
    : QWidget(parent), _state(state), _serverId(serverId), _open(std::move(open)), _close(std::move(close)) {
    setObjectName(QStringLiteral("mobileServerSettings"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QWidget* body = nullptr;
    _scroll = phoneScrollArea(this, &body);
    outer->addWidget(_scroll);
    _column = new QVBoxLayout(body);
    _column->setContentsMargins(16, 16, 16, 24);
    _column->setSpacing(8);
    // Created before the sections because their tap handlers and `showPictures()` work through it.
    // Its callback redraws the pictures.
    _pictures = new ServerPictureEditor(state, serverId, this, [this] { showPictures(); });

    // The order of these calls is the order on the screen. Each step opens its section with
    // `addSection()` and then adds to `_body`, so steps can't be interleaved.
    buildIcon();
    buildBanner();
    buildIdentity();
    buildAccess();
    buildCatchUp();
    addSection(QStringLiteral("Channels"));
    // The section starts with its title alone. `applyGates()` puts the layout editor into it when
    // the user may manage channels.
    _channelsSection = _sections[QStringLiteral("Channels")];
    buildManagement();
    addSection(QStringLiteral("Notifications"));
    _body->addWidget(new MobileServerNotifications(state, serverId));
    buildServerId();
    buildNickname();
    buildTemplate();
    buildDanger();
    _column->addStretch(1);

    // The watching starts after the sections are built, because `applyGates()` touches widgets
    // from several of them and reads both of these holders.
    _mask = state.myPermissionsProvider().watch(serverId);
    _role = state.myRoleProvider().watch(serverId);
    connect(_mask.get(), &StateHolder::changed, this, [this] { applyGates(); });
    connect(_role.get(), &StateHolder::changed, this, [this] { applyGates(); });
    for (StateHolder* holder : std::initializer_list<StateHolder*>{
             &state.serverAvatarProvider(), &state.serverAvatarAnimProvider(), &state.serverBannerProvider()})
        connect(holder, &StateHolder::changed, this, [this] { showPictures(); });
    // The signals bring later changes, so gates and pictures are applied once by hand. `load()`
    // follows because it writes into fields that must exist by then.
    applyGates();
    showPictures();
    startDetached(load());
}

// Gives an empty string when the server isn't in the list, in which case the icon's letter falls
// back to "?".
QString MobileServerSettingsPage::serverName() const {
    const ServerInfo* info = _state.serverListProvider().state().find(_serverId);
    return info ? info->name : QString();
}

// Uses `find` because the subscript operator would insert an empty entry for an unknown title.
// Such a title gives null here.
QWidget* MobileServerSettingsPage::section(const QString& title) const {
    const auto found = _sections.find(title);
    return found == _sections.end() ? nullptr : found->second;
}

// Also moves `_body` to the new section, so whatever the caller adds next lands there. The title
// is the key under which `applyGates()` finds the section again, so a second section with the same
// title would take over the entry of the first.
QWidget* MobileServerSettingsPage::addSection(const QString& title, bool danger) {
    auto* holder = new QWidget();
    holder->setObjectName(QStringLiteral("section:") + title);
    _body = new QVBoxLayout(holder);
    _body->setContentsMargins(0, 0, 0, 8);
    _body->setSpacing(8);
    // The icon explains itself at the top of the page and gets no divider, nor does a section
    // without a title.
    if (!title.isEmpty() && title != QLatin1String("Icon"))
        _body->addWidget(new SectionDivider(title, danger));
    _sections[title] = holder;
    _column->addWidget(holder);
    return holder;
}

void MobileServerSettingsPage::buildIcon() {
    addSection(QStringLiteral("Icon"));
    _iconFrame = new QWidget();
    _iconFrame->setObjectName(QStringLiteral("serverIcon"));
    _iconFrame->setFixedSize(80, 80);
    auto* holder = new QVBoxLayout(_iconFrame);
    holder->setContentsMargins(0, 0, 0, 0);
    auto* press = new TarvexPressable(
        _iconFrame, {.onTap =
                         [this] {
                             // The icon stays visible to members who may not manage the server, so
                             // the permission is checked in the handlers. It is read at the time
                             // of the tap and thus follows later changes of the gates.
                             if (_gates.manageServer()) _pictures->pick(false);
                         },
                     .onLongPress =
                         [this] {
                             // Holding the icon does something only when a still picture is stored
                             // for this server, as there is nothing to remove otherwise.
                             const auto& stills = _state.serverAvatarProvider().state();
                             if (_gates.manageServer() && stills.find(s(_serverId)) != stills.end())
                                 _pictures->remove(false);
                         },
                     .cornerRadius = TarvexTheme::applicationTheme().radiusLg,
                     .semanticLabel = QStringLiteral("Server icon")});
    press->setObjectName(QStringLiteral("serverIconButton"));
    _body->addWidget(press, 0, Qt::AlignHCenter);
    _iconCaption = caption(QStringLiteral("Tap to change avatar"));
    _iconCaption->setAlignment(Qt::AlignCenter);
    _body->addWidget(_iconCaption);
}

void MobileServerSettingsPage::buildBanner() {
    addSection(QStringLiteral("Server Banner"));
    _bannerFrame = new QWidget();
    _bannerFrame->setObjectName(QStringLiteral("serverBanner"));
    // Only the height is fixed. The width follows the column, which is why the banner pictures in
    // `showPictures()` are given an infinite width instead of a number.
    _bannerFrame->setFixedHeight(100);
    auto* holder = new QVBoxLayout(_bannerFrame);
    holder->setContentsMargins(0, 0, 0, 0);
    // These handlers check no permission, unlike those of the icon, because `applyGates()` hides
    // the whole banner section from users who may not manage the server.
    auto* press = new TarvexPressable(_bannerFrame, {.onTap = [this] { _pictures->pick(true); },
                                                     .onLongPress =
                                                         [this] {
                                                             const auto& banners =
                                                                 _state.serverBannerProvider().state();
                                                             if (banners.find(s(_serverId)) != banners.end())
                                                                 _pictures->remove(true);
                                                         },
                                                     .cornerRadius = TarvexTheme::applicationTheme().radiusLg,
                                                     .semanticLabel = QStringLiteral("Server banner")});
    press->setObjectName(QStringLiteral("serverBannerButton"));
    _body->addWidget(press);
    _body->addWidget(caption(QStringLiteral("Tap to change, hold to remove")));
}

// Redraws both frames whichever picture changed. A picked picture that is still pending goes
// before the stored one, so the user sees the choice at once, and without either the icon shows a
// letter and the banner a placeholder.
void MobileServerSettingsPage::showPictures() {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    auto spinning = [](QWidget* content, int width, int height) {
        // The spinner is placed by hand as a child of the picture, outside any layout. With a size
        // of 14 and an offset of 18 it keeps 4 pixels from the lower right corner: in the icon of
        // 80 it runs from 62 to 76.
        auto* spinner = new TarvexSpinner(14, 2, content);
        spinner->setObjectName(QStringLiteral("pictureUploading"));
        spinner->move(width - 18, height - 18);
        return content;
    };
    if (const auto& icon = _pictures->pending(false)) {
        refill(_iconFrame, spinning(new AnimatedGifImage(*icon, {80.0, 80.0}), 80, 80));
    } else {
        ServerIconImage::Options options;
        options.serverId = _serverId;
        options.size = 80;
        options.alwaysAnimate = true;
        options.fallback = letterFallback(serverName(), 80);
        refill(_iconFrame, new ServerIconImage(options));
    }
    const double fill = std::numeric_limits<double>::infinity();
    const auto& banners = _state.serverBannerProvider().state();
    const auto banner = banners.find(s(_serverId));
    if (const auto& picked = _pictures->pending(true)) {
        refill(_bannerFrame,
               spinning(new AnimatedGifImage(*picked, {fill, 100.0}), _bannerFrame->width(), 100));
    } else if (banner != banners.end()) {
        refill(_bannerFrame, new AnimatedGifImage(fromWireBytes(banner->second.bytes), {fill, 100.0}));
    } else {
        auto* placeholder = new QWidget();
        placeholder->setAutoFillBackground(true);
        QPalette palette = placeholder->palette();
        palette.setColor(QPalette::Window, theme.surfaceAlt);
        placeholder->setPalette(palette);
        auto* centre = new QHBoxLayout(placeholder);
        centre->addWidget(new KitIconView(KitIcon::image, &TarvexTheme::textSecondary, 24), 0,
                          Qt::AlignCenter);
        refill(_bannerFrame, placeholder);
    }
}

// The name is in the server list already and is filled in at once. The description has to be read
// first and arrives through `load()`.
void MobileServerSettingsPage::buildIdentity() {
    addSection(QStringLiteral("Server Name"));
    _name = field(QStringLiteral("Server name"), 32, QStringLiteral("serverName"));
    _name->setText(serverName());
    _nameSave = button(
        QStringLiteral("Save"), TarvexButtonVariant::filled, QStringLiteral("serverNameSave"),
        [this] { startDetached(saveName()); }, true);
    _body->addWidget(row({{_name, 1}, {_nameSave, 0}}));
    addSection(QStringLiteral("Description"));
    _description = field(QStringLiteral("Server description"), 256, QStringLiteral("serverDescription"), 3);
    _descriptionSave = button(
        QStringLiteral("Save"), TarvexButtonVariant::filled, QStringLiteral("serverDescriptionSave"),
        [this] { startDetached(saveDescription()); }, true);
    _body->addWidget(_description);
    _body->addWidget(row({{nullptr, 1}, {_descriptionSave, 0}}));
}

void MobileServerSettingsPage::buildAccess() {
    addSection(QStringLiteral("Access"));
    // The handler moves the switch and writes nothing. The access values are stored together when
    // Save is pressed, unlike the catch-up switch, which writes on each change.
    _private = new TarvexToggle(false, [this](bool on) { _private->setValue(on); });
    _private->setObjectName(QStringLiteral("accessPrivate"));
    _nsfw = new TarvexToggle(false, [this](bool on) { _nsfw->setValue(on); });
    _nsfw->setObjectName(QStringLiteral("accessNsfw"));
    _body->addWidget(toggleRow(QStringLiteral("Private server"),
                               QStringLiteral("New members can't join via the link."), _private));
    _body->addWidget(toggleRow(
        QStringLiteral("NSFW server"),
        QStringLiteral("Members must confirm before joining. For adult or sensitive content."), _nsfw));
    _body->addWidget(phoneLabel(QStringLiteral("Max members"), TarvexTypography::body(),
                                &TarvexTheme::textPrimary, nullptr));
    // Nine digits reach at most 999,999,999, which still fits a signed 32-bit integer. The text
    // goes to the save as typed, and an empty field stands for no limit.
    _maxMembers = field(QStringLiteral("Unlimited"), 9, QStringLiteral("accessMaxMembers"));
    _body->addWidget(_maxMembers);
    _accessSave = button(
        QStringLiteral("Save"), TarvexButtonVariant::filled, QStringLiteral("accessSave"),
        [this] { startDetached(saveAccess()); }, true);
    _body->addWidget(
        row({{caption(QStringLiteral("Leave blank for no limit. Existing members are never removed.")), 1},
             {_accessSave, 0}}));
}

void MobileServerSettingsPage::buildCatchUp() {
    addSection(QStringLiteral("Offline Catch-Up"));
    // Switching on chooses 3 days and switching off 0, so the number of days alone carries the
    // state and no separate flag is needed.
    _catchUp = new TarvexToggle(false, [this](bool on) { startDetached(setCatchUp(on ? 3 : 0)); });
    _catchUp->setObjectName(QStringLiteral("catchUpToggle"));
    _body->addWidget(
        toggleRow(QStringLiteral("Relay offline catch-up"),
                  QStringLiteral("The relay keeps encrypted channel messages so members catch up "
                                 "even when nobody else is online. Text and file cards only."),
                  _catchUp));
    _catchUpChoices = new QWidget();
    auto* choices = new QVBoxLayout(_catchUpChoices);
    choices->setContentsMargins(0, 0, 0, 0);
    choices->addWidget(caption(QStringLiteral("Keep messages for")));
    _dayRow = new QHBoxLayout();
    _dayRow->setSpacing(8);
    choices->addLayout(_dayRow);
    _body->addWidget(_catchUpChoices);
    // Brings the switch and the choices in line with `_days` at once. `load()` calls it again when
    // the stored number has arrived.
    showDays();
}

// The current choice is filled and does nothing when tapped; the others choose their days.
void MobileServerSettingsPage::showDays() {
    // Both the switch and the row of choices follow from `_days`. With 0 the switch is off and the
    // row hidden; with 3 the switch is on and the 3-day button filled. Another positive number
    // would leave the switch on with no button filled.
    _catchUp->setValue(_days > 0);
    _catchUpChoices->setVisible(_days > 0);
    clearPhoneLayout(_dayRow);
    for (int days : {1, 3, 7}) {
        auto* choice = button(catchUpDaysLabel(days),
                              days == _days ? TarvexButtonVariant::filled : TarvexButtonVariant::ghost,
                              QStringLiteral("catchUp:") + QString::number(days), [this, days] {
                                  if (days != _days) startDetached(setCatchUp(days));
                              });
        _dayRow->addWidget(choice, 1);
    }
}

// The keys handed to `_open` must be ones that `openMobileServerPage()` knows, since an unknown
// key opens nothing. The rows for roles and Twitch are kept in members because `applyGates()`
// shows them by permission; the other rows stay visible.
void MobileServerSettingsPage::buildManagement() {
    addSection(QStringLiteral("Management"));
    _body->addWidget(navRow(KitIcon::people, QStringLiteral("Members"), [this] { _open("members"); }));
    _rolesRow = navRow(KitIcon::shield, QStringLiteral("Roles"), [this] { _open("roles"); });
    _body->addWidget(_rolesRow);
    _body->addWidget(navRow(KitIcon::tag, QStringLiteral("Labels"), [this] { _open("labels"); }));
    _body->addWidget(navRow(KitIcon::stickerPack, QStringLiteral("Emotes"), [this] { _open("emotes"); }));
    _twitchRow =
        navRow(KitIcon::shieldCheck, QStringLiteral("Twitch Verification"), [this] { _open("twitch"); });
    _body->addWidget(_twitchRow);
    _body->addWidget(navRow(KitIcon::plus, QStringLiteral("Invite"),
                            [this] { showInviteDialog(this, webServerInviteLink(_serverId), _serverId); }));
    _body->addWidget(navRow(KitIcon::download, QStringLiteral("Storage"), [this] { _open("storage"); }));
}

void MobileServerSettingsPage::buildServerId() {
    addSection(QStringLiteral("Server ID"));
    QLabel* id =
        phoneLabel(_serverId, TarvexTypography::mono().withSize(12), &TarvexTheme::textPrimary, nullptr);
    id->setObjectName(QStringLiteral("serverIdText"));
    id->setTextInteractionFlags(Qt::TextSelectableByMouse);
    id->setWordWrap(true);
    // The label's preferred width is ignored, so a long id can't widen the page or push the copy
    // button out. It takes the width the row has left.
    id->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* copy = new TarvexPressable(new KitIconView(KitIcon::copy, &TarvexTheme::textSecondary, 16),
                                     {.onTap =
                                          [this] {
                                              QApplication::clipboard()->setText(_serverId);
                                              TarvexToast::show(this, QStringLiteral("Copied"),
                                                                TarvexToastType::success);
                                          },
                                      .cornerRadius = 6,
                                      .padding = QMargins(4, 4, 4, 4),
                                      .semanticLabel = QStringLiteral("Copy server ID")});
    copy->setObjectName(QStringLiteral("copyServerId"));
    _body->addWidget(row({{id, 1}, {copy, 0}}));
}

// The field starts empty and is filled by `load()`. This section isn't gated, because a nickname
// is the user's own and needs no right to manage the server.
void MobileServerSettingsPage::buildNickname() {
    addSection(QStringLiteral("Your Nickname"));
    _nickname = field(QStringLiteral("Server nickname (optional)"), 32, QStringLiteral("serverNickname"));
    _nicknameSave = button(
        QStringLiteral("Save"), TarvexButtonVariant::filled, QStringLiteral("serverNicknameSave"),
        [this] { startDetached(saveNickname()); }, true);
    _body->addWidget(row({{_nickname, 1}, {_nicknameSave, 0}}));
}

void MobileServerSettingsPage::buildTemplate() {
    addSection(QStringLiteral("Server Template"));
    _body->addWidget(caption(QStringLiteral(
        "Export your server structure as a template, or import one to reconfigure this server.")));
    // Both handlers ask for the server's name when pressed, so a rename made since the page was
    // built is taken into account.
    auto* exporting =
        button(QStringLiteral("Export"), TarvexButtonVariant::outline, QStringLiteral("templateExport"),
               [this] { exportServerTemplate(this, _serverId, serverName()); });
    exporting->setIcon(KitIcon::download);
    auto* importing =
        button(QStringLiteral("Import"), TarvexButtonVariant::outline, QStringLiteral("templateImport"),
               [this] { importServerTemplate(this, _state, _serverId, serverName()); });
    importing->setIcon(KitIcon::plus);
    _body->addWidget(row({{exporting, 1}, {importing, 1}}, 12));
}

// Builds both buttons, although a user sees one of them: `applyGates()` shows Delete to the owner
// and Leave to everyone else, and can swap them when the role changes.
void MobileServerSettingsPage::buildDanger() {
    addSection(QStringLiteral("Danger Zone"), true);
    QPointer<MobileServerSettingsPage> self(this);
    auto ask = [this, self](bool owner) {
        // The last argument may be called long after the tap, when the page is already gone, so it
        // goes through the guarded pointer. `_close` is tested as well, because calling an empty
        // `std::function` throws.
        confirmLeaveOrDeleteServer(this, _state, _serverId, owner, [self] {
            if (self && self->_close) self->_close();
        });
    };
    _leave = button(QStringLiteral("Leave server"), TarvexButtonVariant::danger,
                    QStringLiteral("leaveServer"), [ask] { ask(false); });
    _delete = button(QStringLiteral("Delete server"), TarvexButtonVariant::danger,
                     QStringLiteral("deleteServer"), [ask] { ask(true); });
    _delete->setIcon(KitIcon::trash);
    _body->addWidget(_leave);
    _body->addWidget(_delete);
}

// Works out the gates from the current permission mask and role and applies them to the finished
// widgets. It runs on each change of either holder, so it has to work in both directions, for
// rights gained and rights lost.
void MobileServerSettingsPage::applyGates() {
    _gates = serverAdminGates(_mask->state().value, _role->state().value);
    const bool server = _gates.manageServer();
    // These titles must be spelled exactly as in the `addSection()` calls. A title that isn't in
    // the map would be inserted with a null widget, and `setVisible` would be called on it.
    for (const char* title :
         {"Server Banner", "Server Name", "Description", "Access", "Offline Catch-Up", "Server Template"})
        _sections[QString::fromLatin1(title)]->setVisible(server);
    // The editor loads only once the user may edit the layout, and goes when they no longer may.
    if (_gates.manageChannels() && !_layoutEditor) {
        _layoutEditor = new MobileLayoutEditor(_state, _serverId);
        _channelsSection->layout()->addWidget(_layoutEditor);
    } else if (!_gates.manageChannels() && _layoutEditor) {
        // `deleteLater()` waits for the event loop, so the editor is hidden right away. Clearing
        // the pointer lets a new editor be made if the permission comes back.
        _layoutEditor->hide();
        _layoutEditor->deleteLater();
        _layoutEditor = nullptr;
    }
    _channelsSection->setVisible(_gates.manageChannels());
    _rolesRow->setVisible(_gates.manageRoles());
    _twitchRow->setVisible(server);
    // The icon itself stays for everyone. Only the hint that it can be changed goes, matching the
    // check in the tap handler.
    _iconCaption->setVisible(server);
    _leave->setVisible(!_gates.owner);
    _delete->setVisible(_gates.owner);
}

// Reads the description, the nickname and the access values one after the other and fills each in
// as it arrives. After each wait the page is checked first, because its fields are gone if it was
// closed meanwhile.
QCoro::Task<void> MobileServerSettingsPage::load() {
    QPointer<MobileServerSettingsPage> self(this);
    AppState* state = &_state;
    const QString serverId = _serverId;
    const QString description = co_await loadServerDescription(serverId);
    if (!self) co_return;
    // An empty answer leaves the field alone, so it doesn't wipe out what the user may have typed
    // while waiting.
    if (!description.isEmpty()) _description->setText(description);
    const QString nickname = co_await loadOwnServerNickname(state, serverId);
    if (!self) co_return;
    if (!nickname.isEmpty()) _nickname->setText(nickname);
    const std::optional<ServerAccessValues> access = co_await loadServerAccess(serverId);
    // Without access values the switches, the limit and the days keep what they showed before.
    if (!self || !access) co_return;
    _private->setValue(access->isPrivate);
    _nsfw->setValue(access->isNsfw);
    _maxMembers->setText(access->maxMembers);
    _days = access->catchUpDays;
    showDays();
}

// Name and description share one lock: while either is being saved both buttons are off, so the
// two saves can't overlap.
void MobileServerSettingsPage::setDetailsBusy(bool busy) {
    _detailsBusy = busy;
    _nameSave->setEnabled(!busy);
    _descriptionSave->setEnabled(!busy);
}

QCoro::Task<void> MobileServerSettingsPage::saveName() {
    QPointer<MobileServerSettingsPage> self(this);
    // A name of nothing but spaces is dropped here without a message, before the buttons are
    // locked. The trimming serves this test alone, and the text is passed on as typed.
    if (_detailsBusy || _name->text().trimmed().isEmpty()) co_return;
    // A QCoro task runs at once up to its first wait, so the buttons are locked before the click
    // handler returns and a second click finds them disabled.
    setDetailsBusy(true);
    co_await renameServerFlow(QPointer<QWidget>(this), _serverId, _name->text());
    if (self) setDetailsBusy(false);
}

// Unlike the name, an empty description is let through, so clearing the field and saving is a
// valid change.
QCoro::Task<void> MobileServerSettingsPage::saveDescription() {
    QPointer<MobileServerSettingsPage> self(this);
    if (_detailsBusy) co_return;
    setDetailsBusy(true);
    co_await saveServerDescription(QPointer<QWidget>(this), _serverId, _description->text());
    if (self) setDetailsBusy(false);
}

QCoro::Task<void> MobileServerSettingsPage::saveNickname() {
    QPointer<MobileServerSettingsPage> self(this);
    // The button's own enabled state serves as the lock, so a nickname can be saved while the name
    // or description is still on its way.
    if (!_nicknameSave->isEnabled()) co_return;
    _nicknameSave->setEnabled(false);
    co_await saveOwnServerNickname(QPointer<QWidget>(this), &_state, _serverId, _nickname->text());
    if (self) _nicknameSave->setEnabled(true);
}

QCoro::Task<void> MobileServerSettingsPage::saveAccess() {
    QPointer<MobileServerSettingsPage> self(this);
    if (!_accessSave->isEnabled()) co_return;
    _accessSave->setEnabled(false);
    // The limit and both switches are read before the wait starts, so changes made during the save
    // don't get into it.
    const std::optional<QString> stored = co_await saveServerAccess(
        QPointer<QWidget>(this), _serverId, _maxMembers->text(), _private->value(), _nsfw->value());
    if (!self) co_return;
    // The save returns the limit as it was stored, and the field then shows that text. Without a
    // result the user's input stays for another try, and the button comes back in both cases.
    if (stored) _maxMembers->setText(*stored);
    _accessSave->setEnabled(true);
}

// Shows the new choice first and writes it afterwards, so the switch answers at once. If the write
// fails, the earlier number returns: switching on from 0 shows 3 days, and a failure sets `_days`
// to 0 again, which turns the switch off and hides the choices.
QCoro::Task<void> MobileServerSettingsPage::setCatchUp(int days) {
    QPointer<MobileServerSettingsPage> self(this);
    const int before = _days;
    _days = days;
    showDays();
    const bool ok = co_await writeServerCatchUp(QPointer<QWidget>(this), _serverId, days);
    // After a successful write the page already shows the right state, and a closed page has
    // nothing left to restore.
    if (!self || ok) co_return;
    _days = before;
    showDays();
}

}  // namespace tarvex

#include "moc_mobile_server_settings_page.cpp"
