/*
 * Runs the admin actions on one server as coroutines over the core's API: reading and saving its
 * settings, leaving or deleting it, and changing its pictures. The loaders swallow exceptions and
 * return an empty result, while the savers report the outcome in a toast and tell the caller
 * through their return value whether it worked. Widgets are held in a QPointer across awaits
 * because the page may close meanwhile. After a successful write, some flows also update or
 * invalidate the providers in `AppState`, so that other views follow without a reload.
 */
#include "server_admin_flows.h"

#include "admin_parts.h"
#include "app/detached_task.h"
#include "app/models/qt_text.h"
#include "app/providers/app_state.h"
#include "bridge/api/crdt.h"
#include "bridge/api/twitch.h"
#include "server_admin_rules.h"
#include "ui/components/image_file_picker.h"
#include "ui/components/tarvex_toast.h"
#include "ui/user_settings/image_crop_dialog.h"
#include "ui/user_settings/settings_io.h"

namespace tarvex {

namespace {

// Takes `serverId` by value so that the coroutine keeps its own copy while suspended. Exceptions
// pass through to the caller, which decides what a failed read means.
QCoro::Task<QString> readServerSetting(QString serverId, const char* key) {
    auto reading = api::getServerSetting(s(serverId), std::string(key));
    co_return q(co_await reading);
}

QString failure(const QString& prefix, const std::exception& e) {
    return prefix + QString::fromUtf8(e.what());
}

}  // namespace

// One failed read makes the whole result nullopt, so a form is never filled with a mix of real and
// missing values.
QCoro::Task<std::optional<ServerAccessValues>> loadServerAccess(QString serverId) {
    try {
        const QString priv = co_await readServerSetting(serverId, "is_private");
        const QString nsfw = co_await readServerSetting(serverId, "is_nsfw");
        const QString max = co_await readServerSetting(serverId, "max_members");
        const QString catchUp = co_await readServerSetting(serverId, "relay_catchup_secs");
        ServerAccessValues values;
        // Flags are stored as text; anything other than exactly "true", including a setting that
        // is empty, reads as off.
        values.isPrivate = priv == QLatin1String("true");
        values.isNsfw = nsfw == QLatin1String("true");
        // A stored "0" becomes an empty field, the counterpart of `saveServerAccess`, which writes
        // "0" for a cap of zero.
        values.maxMembers = max == QLatin1String("0") ? QString() : max;
        values.catchUpDays = catchUpDays(catchUp);
        co_return values;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

// A failed read and an empty description look the same to the caller.
QCoro::Task<QString> loadServerDescription(QString serverId) {
    try {
        co_return co_await readServerSetting(serverId, "description");
    } catch (const std::exception&) {
        co_return QString();
    }
}

// Finds the user's own entry in the member list by peer id. The result is empty when there is no
// nickname, when the user is not in the list and when the read fails.
QCoro::Task<QString> loadOwnServerNickname(AppState* state, QString serverId) {
    try {
        auto reading = api::getServerMembers(s(serverId));
        const auto members = co_await reading;
        const QString own = state->identityProvider().state().ownId();
        for (const auto& m : members)
            if (q(m.peerId) == own) co_return q(m.nickname);
    } catch (const std::exception&) {
    }
    co_return QString();
}

QCoro::Task<bool> renameServerFlow(QPointer<QWidget> context, QString serverId, QString name) {
    name = name.trimmed();
    // A blank name is turned down without a toast or a call to the core; the caller only sees
    // false.
    if (name.isEmpty()) co_return false;
    try {
        auto renaming = api::renameServer(s(serverId), s(name));
        co_await renaming;
        adminToast(context, QStringLiteral("Server renamed"), TarvexToastType::success);
        co_return true;
    } catch (const std::exception& e) {
        adminToast(context, failure(QStringLiteral("Failed to rename: "), e), TarvexToastType::error);
    }
    co_return false;
}

// Unlike a server name, a description may be empty: saving blank text clears it.
QCoro::Task<bool> saveServerDescription(QPointer<QWidget> context, QString serverId, QString text) {
    try {
        auto writing = api::updateServerSetting(s(serverId), std::string("description"), s(text.trimmed()));
        co_await writing;
        adminToast(context, QStringLiteral("Description updated"), TarvexToastType::success);
        co_return true;
    } catch (const std::exception& e) {
        adminToast(context, failure(QStringLiteral("Failed to update: "), e), TarvexToastType::error);
    }
    co_return false;
}

// An empty nickname is a valid value here and removes the current one, so it is sent on and only
// the wording of the toast differs.
QCoro::Task<bool> saveOwnServerNickname(QPointer<QWidget> context, AppState* state, QString serverId,
                                        QString nickname) {
    nickname = nickname.trimmed();
    try {
        auto writing =
            api::setNickname(s(serverId), s(state->identityProvider().state().ownId()), s(nickname));
        co_await writing;
        // Member lists already loaded still hold the old nickname; this runs only once the core
        // has accepted the new one.
        state->serverMembersProvider().invalidate(serverId);
        adminToast(
            context,
            nickname.isEmpty() ? QStringLiteral("Nickname cleared") : QStringLiteral("Nickname updated"),
            TarvexToastType::success);
        co_return true;
    } catch (const std::exception& e) {
        adminToast(context, failure(QStringLiteral("Failed to update nickname: "), e),
                   TarvexToastType::error);
    }
    co_return false;
}

// Returns the text the cap field should now show. Nullopt means the save was refused or failed,
// whereas an empty string means it succeeded with a cap of zero, so callers must tell the two
// apart.
QCoro::Task<std::optional<QString>> saveServerAccess(QPointer<QWidget> context, QString serverId,
                                                     QString typedCap, bool isPrivate, bool isNsfw) {
    const qint64 cap = memberCapFrom(typedCap);
    const std::string id = s(serverId);
    try {
        // Only a real cap needs comparing with the current member count; a cap of zero skips the
        // extra read.
        if (cap >= 1) {
            auto reading = api::getServerMembers(id);
            const auto members = co_await reading;
            const QString refusal = memberCapRefusal(cap, qsizetype(members.size()));
            // The refusal comes before the first write, so a cap that is turned down leaves the
            // privacy flags unchanged as well.
            if (!refusal.isEmpty()) {
                adminToast(context, refusal, TarvexToastType::error);
                co_return std::nullopt;
            }
        }
        // The three settings are written one after another, and the first that throws ends the
        // sequence and goes to the error toast.
        auto a = api::updateServerSetting(id, std::string("is_private"),
                                          std::string(isPrivate ? "true" : "false"));
        co_await a;
        auto b = api::updateServerSetting(id, std::string("is_nsfw"), std::string(isNsfw ? "true" : "false"));
        co_await b;
        auto c = api::updateServerSetting(id, std::string("max_members"), std::to_string(cap));
        co_await c;
        adminToast(context, QStringLiteral("Access settings saved"), TarvexToastType::success);
        // A cap of 50 comes back as "50" and a cap of 0 as an empty string, the same form
        // `loadServerAccess` gives.
        co_return cap == 0 ? QString() : QString::number(cap);
    } catch (const std::exception& e) {
        adminToast(context, failure(QStringLiteral("Failed to save: "), e), TarvexToastType::error);
    }
    co_return std::nullopt;
}

QCoro::Task<bool> writeServerCatchUp(QPointer<QWidget> context, QString serverId, int days) {
    try {
        // The setting is stored in seconds: 7 days becomes 604800. Widening to 64 bits before
        // multiplying matters because from 24856 days on the product no longer fits a 32-bit int.
        auto writing = api::updateServerSetting(s(serverId), std::string("relay_catchup_secs"),
                                                std::to_string(qint64(days) * 86400));
        co_await writing;
        // Success shows no toast, so any confirmation is up to the caller.
        co_return true;
    } catch (const std::exception& e) {
        adminToast(context, failure(QStringLiteral("Failed to update: "), e), TarvexToastType::error);
    }
    co_return false;
}

// Reads the settings one by one; if one read throws, the partly filled gate is dropped and nullopt
// returned.
QCoro::Task<std::optional<ServerTwitchGate>> loadServerTwitch(QString serverId) {
    try {
        ServerTwitchGate gate;
        // `co_await` binds tighter than `==`, so it is the finished text that is compared.
        gate.enabled =
            co_await readServerSetting(serverId, "twitch_verification_enabled") == QLatin1String("true");
        gate.channelName = co_await readServerSetting(serverId, "twitch_channel_name");
        gate.channelId = co_await readServerSetting(serverId, "twitch_channel_id");
        const QString days = co_await readServerSetting(serverId, "twitch_min_follow_days");
        // A server that has never stored a minimum shows "0" rather than a blank field.
        gate.minFollowDays = days.isEmpty() ? QStringLiteral("0") : days;
        gate.requireSub = co_await readServerSetting(serverId, "twitch_require_sub") == QLatin1String("true");
        gate.ownerVerify =
            co_await readServerSetting(serverId, "twitch_owner_verify") == QLatin1String("true");
        co_return gate;
    } catch (const std::exception&) {
    }
    co_return std::nullopt;
}

// Stores the gate under the same keys that `loadServerTwitch` reads, so a key changed in one must
// be changed in the other.
QCoro::Task<bool> saveServerTwitch(QPointer<QWidget> context, AppState* state, QString serverId,
                                   ServerTwitchGate gate) {
    const std::string id = s(serverId);
    // Everything is turned into strings before the first await, with typed text trimmed so that
    // stray spaces are not stored.
    const std::vector<std::pair<std::string, std::string>> values = {
        {"twitch_verification_enabled", gate.enabled ? "true" : "false"},
        {"twitch_channel_name", s(gate.channelName.trimmed())},
        {"twitch_channel_id", s(gate.channelId.trimmed())},
        {"twitch_min_follow_days", s(gate.minFollowDays.trimmed())},
        {"twitch_require_sub", gate.requireSub ? "true" : "false"},
        {"twitch_owner_verify", gate.ownerVerify ? "true" : "false"},
    };
    const QString own = state->identityProvider().state().ownId();
    try {
        for (const auto& [key, value] : values) {
            auto writing = api::updateServerSetting(id, key, value);
            co_await writing;
        }
        // With the gate on, the user's own Twitch name is recorded for this server too. It is
        // skipped without an error when no Twitch name is available or the user's own id is empty.
        if (gate.enabled) {
            auto nameReading = api::twitchGetUsername();
            const auto name = co_await nameReading;
            if (name && !name->empty() && !own.isEmpty()) {
                auto recording = api::setTwitchUsername(id, s(own), *name);
                co_await recording;
            }
        }
        adminToast(context, QStringLiteral("Twitch settings saved"), TarvexToastType::success);
        co_return true;
    } catch (const std::exception& e) {
        adminToast(context, failure(QStringLiteral("Failed to save: "), e), TarvexToastType::error);
    }
    co_return false;
}

// Returns the id and name of the connected Twitch account. The id is required, and without it the
// user is told to connect an account; a missing name is tolerated and comes back as an empty
// string.
QCoro::Task<std::optional<std::pair<QString, QString>>> ownTwitchAccount(QPointer<QWidget> context) {
    try {
        auto idReading = api::twitchGetUserId();
        const auto id = co_await idReading;
        auto nameReading = api::twitchGetUsername();
        const auto name = co_await nameReading;
        if (!id || id->empty()) {
            adminToast(context, QStringLiteral("Connect your Twitch account in user settings first"),
                       TarvexToastType::error);
            co_return std::nullopt;
        }
        co_return std::make_pair(q(*id), name ? q(*name) : QString());
    } catch (const std::exception& e) {
        adminToast(context, failure(QStringLiteral("Failed: "), e), TarvexToastType::error);
    }
    co_return std::nullopt;
}

namespace {

// Changes local state only after the core has accepted the request, so a failure leaves the user
// where they were, with just an error toast. `done` runs on success only.
QCoro::Task<void> leaveOrDeleteServer(QPointer<QWidget> context, AppState* state, QString serverId,
                                      bool owner, QString quoted, std::function<void()> done) {
    const std::string id = s(serverId);
    try {
        if (owner) {
            auto deleting = api::deleteServer(id);
            co_await deleting;
        } else {
            auto leaving = api::leaveServer(id);
            co_await leaving;
        }
    } catch (const std::exception& e) {
        adminToast(context,
                   failure(owner ? QStringLiteral("Failed to delete server: ")
                                 : QStringLiteral("Failed to leave server: "),
                           e),
                   TarvexToastType::error);
        co_return;
    }
    if (!context) co_return;
    // Taken before the providers are reset, since the reset may destroy `context` and with it the
    // way to its window.
    QPointer<QWidget> window(context->window());
    // Closes the settings and drops the selection and channel list, which may still refer to the
    // server that is now gone.
    state->serverSettingsOpenProvider().set(false);
    state->selectedServerProvider().set(std::nullopt);
    state->selectedChannelProvider().set(std::nullopt);
    state->channelListProvider().clear();
    // Checked again because the resets above can have destroyed the widget.
    if (context && done) done();
    const QString text = owner ? QStringLiteral("Server ") + quoted + QStringLiteral(" deleted")
                               : QStringLiteral("Left ") + quoted;
    // The view may go with the reset; the window carries the message.
    adminToast(window, text, TarvexToastType::info);
}

}  // namespace

// Only asks for confirmation; the work starts in the callback. `owner` selects both the wording
// and whether the server is deleted or left.
void confirmLeaveOrDeleteServer(QWidget* context, AppState& state, const QString& serverId, bool owner,
                                std::function<void()> done) {
    // If the server is not in the list, its id stands in for the name in the dialog.
    const ServerInfo* info = state.serverListProvider().state().find(serverId);
    const QString quoted = '"' + (info ? info->name : serverId) + '"';
    QPointer<QWidget> self(context);
    AppState* app = &state;
    adminConfirm(
        context, owner ? QStringLiteral("Delete server") : QStringLiteral("Leave server"),
        (owner ? QStringLiteral("Are you sure you want to delete ")
               : QStringLiteral("Are you sure you want to leave ")) +
            quoted + QStringLiteral("?\n") +
            (owner ? QStringLiteral("This action cannot be undone. All channels and messages will be "
                                    "permanently deleted.")
                   : QStringLiteral("You will need a new invite to rejoin this server.")),
        owner ? QStringLiteral("Delete server") : QStringLiteral("Leave server"), true,
        [self, app, serverId, owner, quoted, done] {
            // The widget may have gone while the dialog was open, in which case nothing is
            // started.
            if (self) startDetached(leaveOrDeleteServer(self, app, serverId, owner, quoted, done));
        });
}

// Being a child of `context`, the editor is destroyed along with it, so a live `self` in the
// coroutines below also means that `_context` can still be used.
ServerPictureEditor::ServerPictureEditor(AppState& state, QString serverId, QWidget* context,
                                         std::function<void()> onChanged)
    : QObject(context),
      _state(state),
      _serverId(std::move(serverId)),
      _context(context),
      _onChanged(std::move(onChanged)) {}

void ServerPictureEditor::pick(bool banner) {
    startDetached(runPick(banner));
}
void ServerPictureEditor::remove(bool banner) {
    startDetached(runRemove(banner));
}

// Picks, crops and uploads a picture, showing it as pending until the core answers. After each
// wait it checks that the editor still exists and that no newer pick or removal has taken over the
// slot.
QCoro::Task<void> ServerPictureEditor::runPick(bool banner) {
    QPointer<ServerPictureEditor> self(this);
    Slot& picture = slot(banner);
    // Numbers this attempt. If it is 1 and another pick starts meanwhile, the counter moves to 2
    // and this one ends silently at its next check instead of overwriting the newer picture.
    const int mine = ++picture.generation;
    const std::optional<QByteArray> picked =
        pickImageFile(_context, banner ? QStringLiteral("Server banner") : QStringLiteral("Server icon"));
    // `self` must be tested before `picture.generation`, because `picture` refers into this object
    // and dangles once it is gone. The same order holds in the later checks.
    if (!picked || !self || picture.generation != mine) co_return;
    QByteArray bytes = *picked;
    const bool animated = isAnimatedPick(bytes);
    // The size limit applies to animated files only, since these skip the crop dialog and are
    // uploaded exactly as picked.
    if (animated && bytes.size() > kMaxAnimatedPictureBytes) {
        adminToast(_context,
                   banner ? QStringLiteral("Animated banner too large (max 2MB)")
                          : QStringLiteral("Animated icon too large (max 2MB)"),
                   TarvexToastType::error);
        co_return;
    }
    // Still images are cropped, banners at 3:1 and icons square. Cancelling the dialog ends the
    // pick before anything has changed on screen.
    if (!animated) {
        auto cropping = showImageCropDialog(
            _context, bytes,
            banner ? QStringLiteral("Crop server banner") : QStringLiteral("Crop server icon"),
            banner ? 3.0 : 1.0);
        const std::optional<QByteArray> cropped = co_await cropping;
        if (!cropped || !self || picture.generation != mine) co_return;
        bytes = *cropped;
    }
    // Shown right away; cleared again on both failure and success, unless a newer action has
    // claimed the slot by then.
    picture.pending = bytes;
    _onChanged();
    AppState* app = &_state;
    const std::string id = s(_serverId);
    const wire::Bytes image = toWireBytes(bytes);
    try {
        if (banner) {
            auto writing = api::setServerBanner(id, image);
            co_await writing;
        } else {
            auto writing = api::setServerAvatar(id, image);
            co_await writing;
        }
    } catch (const std::exception& e) {
        // A superseded upload that fails stays quiet: `pending` now belongs to the newer action
        // and must not be cleared here.
        if (!self || picture.generation != mine) co_return;
        picture.pending.reset();
        _onChanged();
        adminToast(_context,
                   failure(banner ? QStringLiteral("Failed to update banner: ")
                                  : QStringLiteral("Failed to update icon: "),
                           e),
                   TarvexToastType::error);
        co_return;
    }
    if (!self || picture.generation != mine) co_return;
    // The pending copy gives way to the providers, which receive the same bytes just below, before
    // `_onChanged` asks for a redraw.
    picture.pending.reset();
    if (banner) {
        app->serverBannerProvider().applyLocalWrite(id, image);
    } else {
        app->serverAvatarProvider().applyLocalWrite(id, image);
        // A still icon writes nullopt here, so an animation left from the previous icon does not
        // go on being shown.
        app->serverAvatarAnimProvider().applyLocalWrite(
            id, animated ? std::optional<wire::Bytes>(image) : std::nullopt);
    }
    _onChanged();
    adminToast(_context,
               banner ? QStringLiteral("Server banner updated") : QStringLiteral("Server icon updated"),
               TarvexToastType::success);
}

QCoro::Task<void> ServerPictureEditor::runRemove(bool banner) {
    QPointer<ServerPictureEditor> self(this);
    Slot& picture = slot(banner);
    // Makes a pick that is still in progress for this slot give up at its next check, so it cannot
    // bring a picture back after the removal.
    ++picture.generation;
    picture.pending.reset();
    _onChanged();
    AppState* app = &_state;
    const std::string id = s(_serverId);
    try {
        if (banner) {
            auto clearing = api::clearServerBanner(id);
            co_await clearing;
        } else {
            auto clearing = api::clearServerAvatar(id);
            co_await clearing;
        }
    } catch (const std::exception& e) {
        // No rollback is needed, as the providers have not been touched yet and still hold the old
        // picture.
        if (self)
            adminToast(_context,
                       failure(banner ? QStringLiteral("Failed to remove banner: ")
                                      : QStringLiteral("Failed to remove icon: "),
                               e),
                       TarvexToastType::error);
        co_return;
    }
    if (!self) co_return;
    // The providers are cleared only once the core has confirmed; an icon has to be cleared in
    // both its still and its animated provider.
    if (banner) {
        app->serverBannerProvider().applyLocalWrite(id, std::nullopt);
    } else {
        app->serverAvatarProvider().applyLocalWrite(id, std::nullopt);
        app->serverAvatarAnimProvider().applyLocalWrite(id, std::nullopt);
    }
    adminToast(_context,
               banner ? QStringLiteral("Server banner removed") : QStringLiteral("Server icon removed"),
               TarvexToastType::success);
}

}  // namespace tarvex
