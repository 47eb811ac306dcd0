// The Overview tab: for staff the server's icon, banner, name and description, its access,
// catch-up and Twitch gating settings, the template and the server id; for everyone the user's
// own nickname in this server.

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "admin_parts.h"
#include "admin_tabs.h"
#include "bridge/api/crdt.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "server_admin_flows.h"
#include "server_admin_rules.h"
#include "server_template_flow.h"
#include "theme/tarvex_theme.h"
#include "ui/components/animated_gif_image.h"
#include "ui/components/server_icon_image.h"
#include "ui/components/tarvex_spinner.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"
#include "ui/components/tarvex_toggle.h"
#include "ui/user_settings/settings_io.h"
#include "app/models/qt_text.h"

namespace tarvex {

namespace {

// The widgets are created once, with empty or default values, and detached loads fill them in when
// their answers come. Each save is a coroutine that blocks its own button while it runs. Since the
// tab can be destroyed during any wait, the coroutines take a QPointer to it first and test that
// before they touch a member again. Without management rights the staff widgets aren't built and
// their pointers stay null.
class OverviewTab : public QWidget {
  public:
    OverviewTab(AppState& state, const QString& serverId, bool canManage)
        : _state(state), _serverId(serverId), _canManage(canManage) {
        // Created before build(), because build() calls showPictures(), which asks the editor for
        // pending pictures.
        _pictures = new ServerPictureEditor(state, serverId, this, [this] { showPictures(); });
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(adminPage(&_column));
        build();
        // Connected for all users, but `_nameField` is null without management rights, so nothing
        // happens for them.
        connect(&state.serverListProvider(), &StateHolder::changed, this, [this] {
            const QString name = serverName();
            // The comparison is with the name last written to the field, not with the field's
            // text. If "Alpha" was shown and the user has typed "Alph", a list change that leaves
            // the name at "Alpha" keeps the typing; a rename to "Beta" replaces it.
            if (_nameField && name != _shownName) {
                _shownName = name;
                _nameField->setText(name);
            }
        });
        // The previews exist only for staff, so only then is it worth listening to the picture
        // holders.
        if (_canManage) {
            for (StateHolder* holder : std::initializer_list<StateHolder*>{&state.serverAvatarProvider(),
                                                                           &state.serverAvatarAnimProvider(),
                                                                           &state.serverBannerProvider()})
                connect(holder, &StateHolder::changed, this, [this] { showPictures(); });
        }
        // The loads start after build(), as they write into the fields it creates. The nickname
        // field is there for everyone; the other three loads fill staff widgets that would
        // otherwise be null.
        startDetached(loadNickname());
        if (_canManage) {
            startDetached(loadDescription());
            startDetached(loadAccess());
            startDetached(loadTwitch());
        }
    }

  private:
    QString serverName() const {
        // Looked up anew on each call, so callers get the current name. A server that's no longer
        // in the list gives an empty string.
        const ServerInfo* info = _state.serverListProvider().state().find(_serverId);
        return info ? info->name : QString();
    }

    QLabel* heading(const QString& text) { return adminHeading(text); }
    QLabel* caption(const QString& text) {
        return adminText(text, 12, TarvexTheme::applicationTheme().textSecondary);
    }
    QLabel* label(const QString& text) {
        return adminText(text, 13, TarvexTheme::applicationTheme().textPrimary, 600);
    }

    TarvexTextField* field(const QString& hint, int maxLength, const QString& name,
                           std::function<void(const QString&)> submit = {}, int lines = 1) {
        TarvexTextField::Options options;
        options.placeholder = hint;
        options.maxLength = maxLength;
        // When `submit` is left out this is an empty function. The Twitch fields are made that way
        // and are saved through their button.
        options.onSubmitted = std::move(submit);
        options.maxLines = lines;
        auto* f = new TarvexTextField(options);
        f->setObjectName(name);
        return f;
    }

    TarvexButton* button(const QString& text, TarvexButtonVariant variant, const QString& name,
                         std::function<void()> press) {
        auto* b = new TarvexButton(text, variant, std::move(press));
        b->setObjectName(name);
        return b;
    }

    QWidget* toggleRow(const QString& title, const QString& text, TarvexToggle* toggle) {
        auto* texts = new QWidget();
        auto* column = new QVBoxLayout(texts);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(label(title));
        // An empty text leaves the caption out altogether, so the row doesn't keep an empty line
        // for it.
        if (!text.isEmpty()) column->addWidget(caption(text));
        auto* row = adminRow({texts, toggle});
        // The texts take the spare width, which pushes the toggle to the far end. The cast relies
        // on adminRow laying its row out with a QHBoxLayout.
        static_cast<QHBoxLayout*>(row->layout())->setStretch(0, 1);
        return row;
    }

    void build() {
        // Everything in this block, including the access, catch-up and Twitch parts, is for staff.
        // A method that uses one of these widgets must be reachable only with `_canManage` set.
        if (_canManage) {
            _column->addWidget(heading(QStringLiteral("SERVER SETTINGS")));
            _column->addWidget(label(QStringLiteral("Server icon")));
            for (bool banner : {false, true}) {
                // A reference to the member, so the pointers assigned below are the ones
                // showPictures() works with later.
                Picture& picture = banner ? _banner : _icon;
                picture.frame = new QWidget();
                picture.frame->setObjectName(banner ? QStringLiteral("banner-preview")
                                                    : QStringLiteral("icon-preview"));
                picture.frame->setFixedSize(banner ? 144 : 48, 48);
                // showPictures() swaps the preview through the frame's layout, so each frame needs
                // one from the start.
                auto* holder = new QVBoxLayout(picture.frame);
                holder->setContentsMargins(0, 0, 0, 0);
                picture.remove =
                    button(QStringLiteral("Remove"), TarvexButtonVariant::ghost,
                           banner ? QStringLiteral("banner-remove") : QStringLiteral("icon-remove"),
                           [this, banner] { _pictures->remove(banner); });
                if (banner) _column->addWidget(label(QStringLiteral("Server banner")));
                _column->addWidget(
                    adminRow({picture.frame,
                              button(QStringLiteral("Upload"), TarvexButtonVariant::ghost,
                                     banner ? QStringLiteral("banner-upload") : QStringLiteral("icon-upload"),
                                     [this, banner] { _pictures->pick(banner); }),
                              picture.remove, nullptr}));
            }
            // Called after the loop, when both frames and both Remove buttons exist: it tests just
            // the icon's frame and then uses all four.
            showPictures();
            _column->addWidget(label(QStringLiteral("Server name")));
            // Recorded together with the text set below, so the first change of the server list
            // isn't taken for a rename.
            _shownName = serverName();
            // Enter in the field and the Save button both start rename(), which is why the checks
            // are in rename() and not at the button.
            _nameField = field(QStringLiteral("Server name"), 32, QStringLiteral("server-name"),
                               [this](const QString&) { startDetached(rename()); });
            _nameField->setText(_shownName);
            _nameSave = button(QStringLiteral("Save"), TarvexButtonVariant::filled,
                               QStringLiteral("server-name-save"), [this] { startDetached(rename()); });
            auto* nameRow = adminRow({_nameField, _nameSave});
            static_cast<QHBoxLayout*>(nameRow->layout())->setStretch(0, 1);
            _column->addWidget(nameRow);
            _column->addWidget(label(QStringLiteral("Description")));
            _descField = field(
                QStringLiteral("What is this server about?"), 256, QStringLiteral("server-description"),
                [this](const QString&) { startDetached(saveDescription()); }, 3);
            _column->addWidget(_descField);
            _descSave = button(QStringLiteral("Save description"), TarvexButtonVariant::filled,
                               QStringLiteral("server-description-save"),
                               [this] { startDetached(saveDescription()); });
            _column->addWidget(adminRow({nullptr, _descSave}));

            buildAccess();
            buildCatchUp();

            _column->addWidget(heading(QStringLiteral("SERVER TEMPLATE")));
            _column->addWidget(caption(QStringLiteral(
                "Export your server structure as a template, or import one to reconfigure this server.")));
            _column->addWidget(
                adminRow({button(QStringLiteral("Export"), TarvexButtonVariant::outline,
                                 QStringLiteral("template-export"),
                                 [this] { exportServerTemplate(this, _serverId, serverName()); }),
                          button(QStringLiteral("Import"), TarvexButtonVariant::outline,
                                 QStringLiteral("template-import"),
                                 [this] { importServerTemplate(this, _state, _serverId, serverName()); }),
                          nullptr}));
            _column->addWidget(label(QStringLiteral("Server ID")));
            QLabel* id = adminText(_serverId, 12, TarvexTheme::applicationTheme().textPrimary, 400, false);
            id->setTextInteractionFlags(Qt::TextSelectableByMouse);
            id->setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 10));
            // With the horizontal policy Ignored, the id's length doesn't count in the layout: a
            // long id can't widen the page and takes the width that's left.
            id->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            auto* idRow =
                adminRow({id, button(QStringLiteral("Copy"), TarvexButtonVariant::ghost,
                                     QStringLiteral("copy-server-id"), [this] {
                                         // Copies the stored id and not the label's text, so it's
                                         // complete even when the label is too narrow to show it.
                                         QApplication::clipboard()->setText(_serverId);
                                         TarvexToast::show(this, QStringLiteral("Copied to clipboard"),
                                                           TarvexToastType::info);
                                     })});
            static_cast<QHBoxLayout*>(idRow->layout())->setStretch(0, 1);
            _column->addWidget(idRow);
            buildTwitch();
        }
        // From here on the page is the same for everyone, so `_nickField` and `_nickSave` are
        // always set.
        _column->addWidget(heading(QStringLiteral("YOUR IDENTITY")));
        _column->addWidget(label(QStringLiteral("Server nickname")));
        _column->addWidget(caption(QStringLiteral(
            "This nickname is only visible on this server. Leave empty to use your display name.")));
        _nickField = field(QStringLiteral("Nickname (optional)"), 32, QStringLiteral("server-nickname"),
                           [this](const QString&) { startDetached(saveNickname()); });
        _nickSave = button(QStringLiteral("Save"), TarvexButtonVariant::filled,
                           QStringLiteral("server-nickname-save"), [this] { startDetached(saveNickname()); });
        auto* nickRow = adminRow({_nickField, _nickSave});
        static_cast<QHBoxLayout*>(nickRow->layout())->setStretch(0, 1);
        _column->addWidget(nickRow);
    }

    void buildAccess() {
        _column->addWidget(heading(QStringLiteral("ACCESS")));
        // The lambda reads `_private` when the toggle is pressed, by which time the member has
        // been assigned. The handler just sets the toggle's new value; the core hears of it when
        // saveAccess() reads both toggles.
        _private = new TarvexToggle(false, [this](bool on) { _private->setValue(on); });
        _private->setObjectName(QStringLiteral("access-private"));
        _nsfw = new TarvexToggle(false, [this](bool on) { _nsfw->setValue(on); });
        _nsfw->setObjectName(QStringLiteral("access-nsfw"));
        _column->addWidget(toggleRow(QStringLiteral("Private server"),
                                     QStringLiteral("New members can't join via the link."), _private));
        _column->addWidget(toggleRow(
            QStringLiteral("NSFW server"),
            QStringLiteral("Members must confirm before joining. For adult or sensitive content."), _nsfw));
        _column->addWidget(label(QStringLiteral("Max members")));
        _maxMembers = field(QStringLiteral("Unlimited"), 9, QStringLiteral("access-max-members"),
                            [this](const QString&) { startDetached(saveAccess()); });
        _column->addWidget(_maxMembers);
        _column->addWidget(
            caption(QStringLiteral("Leave blank for no limit. Existing members are never removed.")));
        _accessSave = button(QStringLiteral("Save access settings"), TarvexButtonVariant::filled,
                             QStringLiteral("access-save"), [this] { startDetached(saveAccess()); });
        _column->addWidget(adminRow({nullptr, _accessSave}));
    }

    void buildCatchUp() {
        _column->addWidget(heading(QStringLiteral("OFFLINE CATCH-UP")));
        // Unlike the access toggles, this one writes at once: on means 3 days, off means 0. It
        // doesn't set its own value here, because setCatchUp() does so through showDays().
        _catchUp = new TarvexToggle(false, [this](bool on) { startDetached(setCatchUp(on ? 3 : 0)); });
        _catchUp->setObjectName(QStringLiteral("catchup-toggle"));
        _column->addWidget(toggleRow(
            QStringLiteral("Relay offline catch-up"),
            QStringLiteral("The relay keeps encrypted channel messages so members catch up even when "
                           "nobody else is online. Text and file cards only, and the relay can't read "
                           "any of it."),
            _catchUp));
        _catchUpChoices = new QWidget();
        auto* row = new QHBoxLayout(_catchUpChoices);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(adminText(QStringLiteral("Keep messages for"), 12,
                                 TarvexTheme::applicationTheme().textSecondary));
        for (int days : {1, 3, 7}) {
            auto* choice = new TarvexButton(catchUpDaysLabel(days), TarvexButtonVariant::ghost, [this, days] {
                // Pressing the period already in force starts no write. `_days` is read at the
                // press, while `days` is the button's own value.
                if (days != _days) startDetached(setCatchUp(days));
            });
            choice->setObjectName(QStringLiteral("catchup-") + QString::number(days));
            _dayButtons.push_back({days, choice});
            row->addWidget(choice);
        }
        row->addStretch(1);
        _column->addWidget(_catchUpChoices);
        // Comes last, as it needs the toggle, the row and the buttons. With `_days` still 0 the
        // toggle starts off and the row hidden, until loadAccess() brings the server's value.
        showDays();
    }

    // Puts `_days` on screen, so callers set that first. With 3 the toggle is on, the row visible
    // and the tick on the middle button; with 0 the row is hidden. A stored value other than 1, 3
    // or 7 would show the row with no button ticked.
    void showDays() {
        _catchUp->setValue(_days > 0);
        _catchUpChoices->setVisible(_days > 0);
        for (auto& [days, b] : _dayButtons) {
            b->setLabel(days == _days ? QStringLiteral("✓ ") + catchUpDaysLabel(days)
                                      : catchUpDaysLabel(days));
        }
    }

    void buildTwitch() {
        _column->addWidget(heading(QStringLiteral("TWITCH VERIFICATION")));
        _column->addWidget(
            caption(QStringLiteral("Gate join requests behind Twitch follow or subscription checks.")));
        // Switching only shows or hides the fields. Their contents stay, and saveTwitch() sends
        // them along even when the gate is off.
        _twitchOn = new TarvexToggle(false, [this](bool on) {
            _twitchOn->setValue(on);
            _twitchFields->setVisible(on);
        });
        _twitchOn->setObjectName(QStringLiteral("twitch-enabled"));
        _column->addWidget(toggleRow(QStringLiteral("Require Twitch verification"), QString(), _twitchOn));
        _twitchFields = new QWidget();
        auto* column = new QVBoxLayout(_twitchFields);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(label(QStringLiteral("Twitch channel ID")));
        column->addWidget(
            caption(QStringLiteral("Your numeric Twitch user ID. Use \"Fill from account\" if you've "
                                   "connected Twitch in user settings.")));
        _twitchId = field(QStringLiteral("e.g. 123456789"), 32, QStringLiteral("twitch-channel-id"));
        column->addWidget(adminRow(
            {_twitchId, button(QStringLiteral("Fill from account"), TarvexButtonVariant::ghost,
                               QStringLiteral("twitch-fill"), [this] { startDetached(fillTwitch()); })}));
        column->addWidget(label(QStringLiteral("Channel display name")));
        column->addWidget(caption(QStringLiteral("Shown to joiners in verification messages.")));
        _twitchName =
            field(QStringLiteral("e.g. coolStreamer123"), 64, QStringLiteral("twitch-channel-name"));
        column->addWidget(_twitchName);
        column->addWidget(label(QStringLiteral("Minimum follow days")));
        column->addWidget(caption(QStringLiteral(
            "How many days someone must have been following before they can join. 0 = just following.")));
        _twitchDays = field(QStringLiteral("0"), 4, QStringLiteral("twitch-min-days"));
        // Starts with a real "0" and not just the placeholder, so a save without an edit sends
        // that text.
        _twitchDays->setText(QStringLiteral("0"));
        column->addWidget(_twitchDays);
        _twitchSub = new TarvexToggle(false, [this](bool on) { _twitchSub->setValue(on); });
        _twitchOwner = new TarvexToggle(false, [this](bool on) { _twitchOwner->setValue(on); });
        column->addWidget(toggleRow(QStringLiteral("Require subscription"),
                                    QStringLiteral("Members must be subscribed to your channel"),
                                    _twitchSub));
        column->addWidget(toggleRow(
            QStringLiteral("Owner-online verification"),
            QStringLiteral("Only you (the owner) can accept join requests. Fully resistant to modified "
                           "clients, but you must be online."),
            _twitchOwner));
        // Hidden to match the toggle, which starts off; loadTwitch() sets both together once the
        // gate is known.
        _twitchFields->setVisible(false);
        _column->addWidget(_twitchFields);
        // The Save button sits outside `_twitchFields`, so it stays in view when the toggle is off
        // and switching the gate off can be saved too.
        _twitchSave = button(QStringLiteral("Save Twitch settings"), TarvexButtonVariant::filled,
                             QStringLiteral("twitch-save"), [this] { startDetached(saveTwitch()); });
        _column->addWidget(adminRow({nullptr, _twitchSave}));
    }

    // Loads.
    QCoro::Task<void> loadDescription() {
        QPointer<OverviewTab> self(this);
        const QString text = co_await loadServerDescription(_serverId);
        // `self` is tested first, because the member may be gone after the wait. An empty result
        // leaves the field alone, placeholder included.
        if (self && !text.isEmpty()) _descField->setText(text);
    }

    QCoro::Task<void> loadNickname() {
        QPointer<OverviewTab> self(this);
        const QString nickname = co_await loadOwnServerNickname(&_state, _serverId);
        // Same rule as for the description: a nickname that is empty doesn't touch the field.
        if (self && !nickname.isEmpty()) _nickField->setText(nickname);
    }

    QCoro::Task<void> loadAccess() {
        QPointer<OverviewTab> self(this);
        const std::optional<ServerAccessValues> values = co_await loadServerAccess(_serverId);
        // Without values the page keeps its defaults: toggles off, no member limit entered,
        // catch-up off.
        if (!self || !values) co_return;
        _private->setValue(values->isPrivate);
        _nsfw->setValue(values->isNsfw);
        _maxMembers->setText(values->maxMembers);
        // The catch-up period comes with the access values, so this load also brings the OFFLINE
        // CATCH-UP part up to date.
        _days = values->catchUpDays;
        showDays();
    }

    QCoro::Task<void> loadTwitch() {
        QPointer<OverviewTab> self(this);
        const std::optional<ServerTwitchGate> gate = co_await loadServerTwitch(_serverId);
        if (!self || !gate) co_return;
        _twitchOn->setValue(gate->enabled);
        // Visibility is set next to the toggle's value, so the fields match the toggle whatever
        // the gate says.
        _twitchFields->setVisible(gate->enabled);
        _twitchName->setText(gate->channelName);
        _twitchId->setText(gate->channelId);
        _twitchDays->setText(gate->minFollowDays);
        _twitchSub->setValue(gate->requireSub);
        _twitchOwner->setValue(gate->ownerVerify);
    }

    // Saves.
    QCoro::Task<void> rename() {
        QPointer<OverviewTab> self(this);
        const QString name = _nameField->text().trimmed();
        // Nothing is sent for a blank name or one that's unchanged after trimming: " Alpha " for a
        // server called "Alpha" ends here. The busy flag is needed as well as the disabled
        // buttons, because Enter in the field doesn't go through a button.
        if (name.isEmpty() || name == serverName() || _identityBusy) co_return;
        // Set before the first wait, so a second press or Enter handled during the save finds the
        // flag already up.
        setIdentityBusy(true);
        // `_shownName` isn't changed here. The field follows the server list, whose change signal
        // brings the new name.
        co_await renameServerFlow(QPointer<QWidget>(this), _serverId, name);
        if (self) setIdentityBusy(false);
    }

    QCoro::Task<void> saveDescription() {
        QPointer<OverviewTab> self(this);
        if (_identityBusy) co_return;
        setIdentityBusy(true);
        // The text goes out as typed, without trimming or a comparison with the old one, so an
        // emptied description is sent too.
        co_await saveServerDescription(QPointer<QWidget>(this), _serverId, _descField->text());
        if (self) setIdentityBusy(false);
    }

    // The name and the description share one busy flag: both saves wait while either runs.
    void setIdentityBusy(bool busy) {
        _identityBusy = busy;
        _nameSave->setEnabled(!busy);
        _descSave->setEnabled(!busy);
    }

    QCoro::Task<void> saveNickname() {
        QPointer<OverviewTab> self(this);
        _nickSave->setEnabled(false);
        // An empty field is sent like any other text, since by the caption that's how a user
        // returns to the display name.
        co_await saveOwnServerNickname(QPointer<QWidget>(this), &_state, _serverId, _nickField->text());
        if (self) _nickSave->setEnabled(true);
    }

    QCoro::Task<void> saveAccess() {
        QPointer<OverviewTab> self(this);
        // The button's enabled state serves as the busy flag. Enter in the member limit field also
        // leads here, so the state must be tested and not just shown.
        if (!_accessSave->isEnabled()) co_return;
        _accessSave->setEnabled(false);
        const std::optional<QString> stored = co_await saveServerAccess(
            QPointer<QWidget>(this), _serverId, _maxMembers->text(), _private->value(), _nsfw->value());
        if (!self) co_return;
        // A returned text replaces what was typed, so the field shows the limit as it was stored.
        // Without one, the user's input stays for another try.
        if (stored) _maxMembers->setText(*stored);
        _accessSave->setEnabled(true);
    }

    QCoro::Task<void> setCatchUp(int days) {
        QPointer<OverviewTab> self(this);
        // The new period is shown before the write is confirmed, and the old one is kept for going
        // back. Changing 3 to 7 moves the tick at once; if the write fails, it returns to 3.
        const int before = _days;
        _days = days;
        showDays();
        const bool ok = co_await writeServerCatchUp(QPointer<QWidget>(this), _serverId, days);
        // On success the page already shows the right period, so there's nothing left to do.
        if (!self || ok) co_return;
        _days = before;
        showDays();
    }

    QCoro::Task<void> fillTwitch() {
        QPointer<OverviewTab> self(this);
        const auto account = co_await ownTwitchAccount(QPointer<QWidget>(this));
        // Without an account the fields stay as they are, and the success toast below isn't shown.
        if (!self || !account) co_return;
        _twitchId->setText(account->first);
        // The id is always replaced, but the name only when the field is empty and the account has
        // one, so a display name the user chose is kept. Nothing is stored until the Twitch
        // settings are saved.
        if (!account->second.isEmpty() && _twitchName->text().isEmpty())
            _twitchName->setText(account->second);
        adminToast(self, QStringLiteral("Twitch ID and name filled from your account"),
                   TarvexToastType::success);
    }

    QCoro::Task<void> saveTwitch() {
        QPointer<OverviewTab> self(this);
        if (!_twitchSave->isEnabled()) co_return;
        _twitchSave->setEnabled(false);
        // The values are given by position, with the channel name before the channel id. Both are
        // texts, so swapping them would still compile. The gate is a copy taken before the wait,
        // so edits made meanwhile don't reach this save.
        ServerTwitchGate gate{_twitchOn->value(),  _twitchName->text(), _twitchId->text(),
                              _twitchDays->text(), _twitchSub->value(), _twitchOwner->value()};
        co_await saveServerTwitch(QPointer<QWidget>(this), &_state, _serverId, gate);
        if (self) _twitchSave->setEnabled(true);
    }

    // The preview of the icon or banner: the picked bytes while they upload, else what the
    // server's picture holders have, else a placeholder.
    struct Picture {
        // Set once in build() and kept; showPictures() replaces what's inside it. Null without
        // management rights.
        QWidget* frame = nullptr;
        TarvexButton* remove = nullptr;
    };

    // Gives a new label on each call, because a widget can sit in one frame only and is replaced
    // with the frame's content.
    static QWidget* placeholder(int width) {
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        QLabel* box = adminText(QStringLiteral("🖼"), 16, theme.textSecondary, 400, false);
        box->setAlignment(Qt::AlignCenter);
        box->setFixedSize(width, 48);
        // Needed for the colour set below: a label doesn't paint its palette's Window colour by
        // itself.
        box->setAutoFillBackground(true);
        QPalette palette = box->palette();
        palette.setColor(QPalette::Window, theme.surfaceAlt);
        box->setPalette(palette);
        return box;
    }

    // Redraws both previews in full. It runs from build(), from the picture editor's callback and
    // on changes in the picture holders, so it must cope with any mix of pending and stored
    // pictures.
    void showPictures() {
        // The editor has this method as its callback for users without the previews too, so a
        // missing frame ends it here.
        if (!_icon.frame) return;
        const std::string id = s(_serverId);
        const auto& stills = _state.serverAvatarProvider().state();
        const auto& banners = _state.serverBannerProvider().state();
        const auto still = stills.find(id);
        const auto banner = banners.find(id);
        auto sized = [](QWidget* content, int width) {
            content->setFixedSize(width, 48);
            return content;
        };
        // Clears before adding, so a frame holds one widget at a time and the previews don't pile
        // up over repeated calls.
        auto fill = [](QWidget* frame, QWidget* content) {
            clearLayout(frame->layout());
            frame->layout()->addWidget(content);
        };
        // The picked bytes with a small spinner at the lower right corner while they upload.
        auto spinning = [](QWidget* content) {
            // The spinner is a child of the picture, placed by hand and not by a layout, so it
            // lies on top and goes away with it.
            auto* spinner = new TarvexSpinner(14, 2, content);
            spinner->setObjectName(QStringLiteral("picture-uploading"));
            // The picture's width must be fixed by then, hence sized() runs inside spinning(). The
            // icon gives x = 48 - 16 = 32 and the banner 144 - 16 = 128; y is 32 for both, as both
            // are 48 high.
            spinner->move(int(content->width()) - 16, 32);
            return content;
        };
        // A picked picture that's still pending comes before the stored one, so the user sees the
        // choice while it uploads.
        if (const auto& icon = _pictures->pending(false)) {
            fill(_icon.frame, spinning(sized(new AnimatedGifImage(*icon, {48.0, 48.0}), 48)));
        } else {
            ServerIconImage::Options options;
            options.serverId = _serverId;
            options.size = 48;
            options.alwaysAnimate = true;
            // The icon widget gets the server id and the placeholder and finds the picture itself,
            // so `still` isn't needed for drawing.
            options.fallback = placeholder(48);
            fill(_icon.frame, new ServerIconImage(options));
        }
        if (const auto& picked = _pictures->pending(true))
            fill(_banner.frame, spinning(sized(new AnimatedGifImage(*picked, {144.0, 48.0}), 144)));
        else if (banner != banners.end())
            fill(_banner.frame, new AnimatedGifImage(fromWireBytes(banner->second.bytes), {144.0, 48.0}));
        else
            fill(_banner.frame, placeholder(144));
        // Remove follows the stored pictures and not the pending ones: during a first upload the
        // preview shows the picked image, but the button stays hidden until the holder has an
        // entry.
        _icon.remove->setVisible(still != stills.end());
        _banner.remove->setVisible(banner != banners.end());
    }

    // Must outlive the tab and its detached loads and saves, some of which are given its address.
    AppState& _state;
    QString _serverId;
    bool _canManage;
    ServerPictureEditor* _pictures = nullptr;
    Picture _icon;
    Picture _banner;
    QVBoxLayout* _column = nullptr;
    // The server name last written to `_nameField`, kept apart from the field's text so that
    // typing isn't mistaken for a rename.
    QString _shownName;
    TarvexTextField* _nameField = nullptr;
    TarvexTextField* _descField = nullptr;
    TarvexTextField* _nickField = nullptr;
    TarvexTextField* _maxMembers = nullptr;
    TarvexTextField* _twitchId = nullptr;
    TarvexTextField* _twitchName = nullptr;
    TarvexTextField* _twitchDays = nullptr;
    TarvexButton* _nameSave = nullptr;
    TarvexButton* _descSave = nullptr;
    TarvexButton* _nickSave = nullptr;
    TarvexButton* _accessSave = nullptr;
    TarvexButton* _twitchSave = nullptr;
    TarvexToggle* _private = nullptr;
    TarvexToggle* _nsfw = nullptr;
    TarvexToggle* _catchUp = nullptr;
    TarvexToggle* _twitchOn = nullptr;
    TarvexToggle* _twitchSub = nullptr;
    TarvexToggle* _twitchOwner = nullptr;
    QWidget* _twitchFields = nullptr;
    QWidget* _catchUpChoices = nullptr;
    // Each period in days with its button, filled once in buildCatchUp() so that showDays() can
    // move the tick without making new buttons.
    std::vector<std::pair<int, TarvexButton*>> _dayButtons;
    // The catch-up period on screen, 0 for off. During a write it already holds the new value.
    int _days = 0;
    bool _identityBusy = false;
};

}  // namespace

// The new tab has no parent, so ownership is the caller's. `canManage` is fixed for the tab's
// lifetime; a change of rights needs a new tab.
QWidget* makeOverviewTab(AppState& state, const QString& serverId, bool canManage) {
    return new OverviewTab(state, serverId, canManage);
}

}  // namespace tarvex
