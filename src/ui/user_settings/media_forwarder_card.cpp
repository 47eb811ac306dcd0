/*
 * Builds the card that names a media forwarder and keeps its status line in step with three
 * observed holders: the saved setting, the advertised forwarder and this device's peer id. A
 * change in one of them ends in sync, which rereads all three, so the card keeps no copy of its
 * own. Saving and reading the own id run as detached coroutines that can outlive the card, so both
 * check a QPointer after their await before they touch a member.
 */
#include "media_forwarder_card.h"

#include <QPointer>
#include <stdexcept>

#include "app/detached_task.h"
#include "app/providers/app_state.h"
#include "app/providers/network/media_forwarder_setting.h"
#include "app/providers/people/people_holders.h"
#include "tarvex/log_area.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"

namespace tarvex {

namespace {

// The status line for the saved forwarder, the network's advertisement of it and this device's
// own peer id (empty while unknown).
QString forwarderStatusLine(const QString& saved, const QString& advertised, bool online,
                            const QString& thisDevice) {
    if (saved.isEmpty()) return QStringLiteral("No media forwarder named");
    // The empty case has to be ruled out first: an unknown device id is empty too and would
    // otherwise match an unset forwarder.
    if (saved == thisDevice) return QStringLiteral("This installation is the media forwarder");
    // The cut is for display only: a 20-character id shows its first 12 characters and three dots,
    // while the comparisons use the full id.
    const QString shown = saved.size() > 12 ? saved.left(12) + QStringLiteral("...") : saved;
    // The online flag counts only when the advertisement names the saved id; another forwarder
    // being online still reads as not seen.
    const bool seen = advertised == saved && online;
    return QStringLiteral("In use: %1 · %2")
        .arg(shown, seen ? QStringLiteral("online") : QStringLiteral("not seen online yet"));
}

}  // namespace

MediaForwarderCard::MediaForwarderCard(AppState& state, QWidget* parent)
    : SettingsCard(QStringLiteral("Media Forwarder"), {}, parent), _state(state) {
    setObjectName(QStringLiteral("card:Media Forwarder"));
    add(settingsCaption(
        QStringLiteral("The peer ID of an installation that forwards screen shares to viewers "
                       "who can only use a relay. Leave empty for none. Takes effect at once."),
        11));
    addGap(6);
    _status = settingsCaption(QString(), 11);
    _status->setObjectName(QStringLiteral("forwarder:status"));
    add(_status);
    addGap(8);
    _field = new TarvexTextField({.placeholder = QStringLiteral("12D3KooW..."),
                                  .onSubmitted = [this](const QString&) { startSave(); },
                                  .dense = true});
    _field->setObjectName(QStringLiteral("forwarder:peerId"));
    add(_field);
    addGap(8);
    _save = new TarvexButton(QStringLiteral("Save"), TarvexButtonVariant::filled, [this] { startSave(); });
    _save->setObjectName(QStringLiteral("forwarder:save"));
    _useThis = new TarvexButton(QStringLiteral("Use this installation"), TarvexButtonVariant::ghost, [this] {
        startDetached(useThisInstallation(), logs::fwd(u"This installation's peer id could not be read: "));
    });
    _useThis->setObjectName(QStringLiteral("forwarder:useThis"));
    add(settingsRow({_save, _useThis, settingsStretch()}));

    MediaForwarderSettingNotifier& setting = mediaForwarderSettingProvider(state);
    // Observers are attached once all widgets exist, because their callbacks end in sync, which
    // writes to the status line and both buttons.
    setting.observe(this, [this](const MediaForwarderSetting& saved) {
        // The field follows what the core keeps, unless the user is typing a change.
        if (saved.loaded && _field->text().isEmpty()) _field->setText(saved.peerId);
        sync();
    });
    state.forwarderInfoProvider().observe(this, [this](const ForwarderInfo&) { sync(); });
    localDevicePeerIdProvider(state).observe(this, [this](const std::optional<QString>&) { sync(); });
    if (!setting.state().loaded)
        startDetached(setting.load(), logs::fwd(u"Media forwarder setting could not be read: "));
    if (!localDevicePeerIdProvider(state).state()) startDetached(localDevicePeerIdProvider(state).refresh());
}

void MediaForwarderCard::sync() {
    const MediaForwarderSetting& saved = mediaForwarderSettingProvider(_state).state();
    const ForwarderInfo& info = _state.forwarderInfoProvider().state();
    // Blank until the setting has loaded, so an unread value is not reported as no forwarder being
    // named.
    _status->setText(saved.loaded
                         ? forwarderStatusLine(saved.peerId, info.peerId, info.online,
                                               localDevicePeerIdProvider(_state).state().value_or(QString()))
                         : QString());
    _save->setEnabled(!_busy);
    _useThis->setEnabled(!_busy);
}

void MediaForwarderCard::startSave() {
    startDetached(save(), logs::fwd(u"Media forwarder could not be saved: "));
}

QCoro::Task<void> MediaForwarderCard::save() {
    // Enter in the field gets here even while the Save button is disabled, so this flag is what
    // keeps out a second save.
    if (_busy) co_return;
    QPointer<MediaForwarderCard> self(this);
    _busy = true;
    sync();
    std::optional<QString> error;
    try {
        auto naming = mediaForwarderSettingProvider(_state).name(_field->text());
        co_await naming;
    } catch (const std::invalid_argument& refused) {
        // std::invalid_argument derives from std::exception, so its handler must come first; its
        // message reaches the field unprefixed and is not logged.
        error = QString::fromUtf8(refused.what());
    } catch (const std::exception& failed) {
        logs::fwd.warning() << "Media forwarder not saved: " + QString::fromUtf8(failed.what());
        error = QStringLiteral("Not saved: ") + QString::fromUtf8(failed.what());
    }
    // The handlers above use only locals and the log, so they may run after the card is gone;
    // everything below needs it alive.
    if (!self) co_return;
    _busy = false;
    _field->setErrorText(error);
    if (!error) {
        const MediaForwarderSetting& saved = mediaForwarderSettingProvider(_state).state();
        // Reread from the holder, so the field shows what was kept rather than what was typed.
        _field->setText(saved.peerId);
        TarvexToast::show(this,
                          saved.named() ? QStringLiteral("Media forwarder saved")
                                        : QStringLiteral("Media forwarder removed"),
                          TarvexToastType::info);
    }
    sync();
}

// Only fills the field; the setting changes when the user then saves.
QCoro::Task<void> MediaForwarderCard::useThisInstallation() {
    QPointer<MediaForwarderCard> self(this);
    auto reading = localDevicePeerIdProvider(_state).refresh();
    co_await reading;
    if (!self) co_return;
    const std::optional<QString> own = localDevicePeerIdProvider(_state).state();
    if (!own || own->isEmpty()) {
        _field->setErrorText(QStringLiteral("This installation's peer ID is not known until it is online"));
        co_return;
    }
    _field->setErrorText(std::nullopt);
    _field->setText(*own);
}

}  // namespace tarvex

#include "moc_media_forwarder_card.cpp"
