/*
 * Combines the chosen mode with the desktop's animation flag and publishes the result. The flag is
 * read once over D-Bus with a blocking call and then followed through the portal's change signal.
 * A new mode and a changed flag both end in `recompute`, the one place that updates the holder's
 * state, the process-wide atomic and the shared tickers, so that the three agree.
 */
#include "reduce_motion_controller.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <atomic>

#include "shared_tickers.h"

namespace tarvex {

namespace {

// Copy of the effective flag for the static readers, which need no controller instance. Being
// atomic, it can be read from other threads than the one that recomputes.
std::atomic<bool> gMotionReduced{false};

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.gnome.desktop.interface";
constexpr const char* kKey = "enable-animations";

// Has a slot and is defined in a source file, so the .moc include at the end of this file is
// required.
class PortalMotionSetting final : public QObject, public SystemMotionSetting {
  public:
    PortalMotionSetting() { refresh(); }

    bool animationsDisabled() const override { return _disabled; }

    void watch(std::function<void()> onChange) override {
        _onChange = std::move(onChange);
        // The slot is matched by its text at run time: a changed parameter list still compiles,
        // but the signal would no longer arrive.
        QDBusConnection::sessionBus().connect(kPortalService, kPortalPath, kSettingsInterface,
                                              "SettingChanged", this,
                                              SLOT(settingChanged(QString, QString, QDBusVariant)));
    }

  private:
    Q_OBJECT
  private slots:
    void settingChanged(const QString& ns, const QString& key, const QDBusVariant& value) {
        // The portal sends this signal for other settings as well. The value is the inverse of
        // what is kept: animations enabled means disabled is false.
        if (ns != kNamespace || key != kKey) return;
        _disabled = !value.variant().toBool();
        if (_onChange) _onChange();
    }

  private:
    void refresh() {
        if (!QDBusConnection::sessionBus().isConnected()) return;
        QDBusInterface portal(kPortalService, kPortalPath, kSettingsInterface, QDBusConnection::sessionBus());
        // The call below blocks, so a portal that does not answer holds it up for half a second at
        // most. After a failure `_disabled` keeps its initial false.
        portal.setTimeout(500);
        const QDBusMessage reply = portal.call("Read", QString(kNamespace), QString(kKey));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
        QVariant value = reply.arguments().first();
        // The portal wraps the value in one or two variants.
        while (value.canConvert<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
        _disabled = !value.toBool();
    }

    bool _disabled = false;
    std::function<void()> _onChange;
};

}  // namespace

std::unique_ptr<SystemMotionSetting> makeDesktopMotionSetting() {
    return std::make_unique<PortalMotionSetting>();
}

ReduceMotionController& ReduceMotionController::instance() {
    // Never deleted, so it remains usable while static objects are destroyed at exit.
    static ReduceMotionController* controller = new ReduceMotionController();
    return *controller;
}

ReduceMotionController::ReduceMotionController() : StateNotifier<bool>(false) {}

void ReduceMotionController::setMode(ReduceMotionMode mode) {
    _mode = mode;
    recompute();
}

void ReduceMotionController::initFromOs(std::unique_ptr<SystemMotionSetting> setting) {
    // A null setting does not use up the one initialisation; a later call can still provide one.
    if (_setting || !setting) return;
    _setting = std::move(setting);
    _systemFlag = _setting->animationsDisabled();
    _setting->watch([this] {
        _systemFlag = _setting->animationsDisabled();
        recompute();
    });
    recompute();
}

void ReduceMotionController::recompute() {
    // With the system flag set, automatic gives true and off gives false. The flag is kept up to
    // date in each mode, so a return to automatic is right at once.
    const bool effective = _mode == ReduceMotionMode::on          ? true
                           : _mode == ReduceMotionMode::automatic ? _systemFlag
                                                                  : false;
    setState(effective);
    gMotionReduced = effective;
    auto& tickers = SharedTickers::instance();
    tickers.setReduced(effective);
    if (effective) {
        tickers.pause();
    } else {
        tickers.start();
        tickers.resume();
    }
}

int ReduceMotionController::duration(int milliseconds) {
    return gMotionReduced ? 0 : milliseconds;
}

bool motionReduced() {
    return gMotionReduced;
}

}  // namespace tarvex

#include "reduce_motion_controller.moc"

#include "moc_reduce_motion_controller.cpp"
