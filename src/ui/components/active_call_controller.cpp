/*
 * Holds a copy of the call's state and derives a change signal, a one-second tick and a start time
 * from it. State comes in through `setCall`, either from the holder's observer or from the owner
 * of a standalone controller, and `follow` then starts or stops the clock before the views are
 * told. The controls go the other way, straight to the holder, and change nothing here.
 */
#include "ui/components/active_call_controller.h"

#include "app/detached_task.h"
#include "app/providers/app_state.h"
#include "app/providers/people/profile_provider.h"
#include "tarvex/log_area.h"
#include "ui/components/active_call_bar.h"

namespace tarvex {

namespace {

const char kControllerName[] = "activeCallController";

CallBarState barStateOf(const CallState& call) {
    return CallBarState{.status = call.status,
                        .peerId = call.peerId,
                        .isMuted = call.isMuted,
                        .startedAt = call.startedAt,
                        .isVideoEnabled = call.isVideoEnabled,
                        .isScreenSharing = call.isScreenSharing};
}

}  // namespace

// The holder itself is the registry: the controller is looked up among its direct children by
// object name, and a new one gets the holder as parent. The lookup finds it again only because the
// constructor taking `AppState` sets that same name.
ActiveCallController& ActiveCallController::of(AppState& state) {
    CallNotifier& calls = state.callProvider();
    if (auto* found = calls.findChild<ActiveCallController*>(QLatin1String(kControllerName),
                                                             Qt::FindDirectChildrenOnly))
        return *found;
    return *new ActiveCallController(state, &calls);
}

// With no holder attached `_calls` stays null, so the controls do nothing, and names are resolved
// without a directory.
ActiveCallController::ActiveCallController(QObject* parent)
    : QObject(parent), _clock(&QDateTime::currentDateTime), _nameOf([](const QString& peerId) {
          return QString::fromStdString(displayNameForPeer(nullptr, peerId.toStdString()));
      }) {
    _ticker.setInterval(1000);
    connect(&_ticker, &QTimer::timeout, this, &ActiveCallController::ticked);
}

ActiveCallController::ActiveCallController(AppState& state, QObject* parent) : ActiveCallController(parent) {
    setObjectName(QLatin1String(kControllerName));
    _calls = &state.callProvider();
    PeerDirectory* directory = &state.peerDirectory();
    // The name the rest of the application shows for the person behind the call's device.
    _nameOf = [directory](const QString& peerId) {
        return directory->displayNameFor(directory->identityOf(peerId));
    };
    // Names are not stored in the call state, so a profile change passes `setCall` unnoticed; this
    // signal makes views ask `peerName` again.
    connect(&state.profileProvider(), &StateHolder::changed, this, &ActiveCallController::changed);
    _calls->observe(this, [this](const CallState& call) { setCall(barStateOf(call)); });
}

void ActiveCallController::setCall(const CallBarState& call) {
    if (call == _call) return;
    _call = call;
    // The clock is settled before the signal, so a slot that reads `elapsed` sees the new phase.
    follow();
    emit changed();
}

bool ActiveCallController::live() const {
    return _call.status == CallStatus::active || _call.status == CallStatus::connecting;
}

void ActiveCallController::follow() {
    if (!live()) {
        _ticker.stop();
        _since.reset();
        return;
    }
    // The running ticker marks the start as taken, so later updates such as a mute leave it alone.
    // An active call without a start time waits for the update that brings one.
    if (active() && _call.startedAt && !_ticker.isActive()) {
        _since = _call.startedAt;
        _ticker.start();
    }
}

QString ActiveCallController::peerName() const {
    return _call.peerId ? _nameOf(*_call.peerId) : QString();
}

std::chrono::seconds ActiveCallController::elapsed() const {
    if (!_since) return std::chrono::seconds(0);
    // Measured from the start rather than counted in ticks, so a late tick loses no time. A start
    // 5 seconds ahead of the clock gives 0, not -5.
    return std::chrono::seconds(std::max<qint64>(0, _since->secsTo(_clock())));
}

QString ActiveCallController::elapsedText() const {
    return formatCallDuration(elapsed());
}

void ActiveCallController::setClock(std::function<QDateTime()> clock) {
    _clock = std::move(clock);
    emit ticked();
}

void ActiveCallController::setNameSource(std::function<QString(const QString&)> nameOf) {
    _nameOf = std::move(nameOf);
    emit changed();
}

void ActiveCallController::toggleMute() {
    if (_calls) _calls->toggleMute();
}

void ActiveCallController::toggleVideo() {
    if (_calls) startDetached(_calls->toggleVideo(), logs::call(u"Camera toggle failed: "));
}

void ActiveCallController::stopScreenShare() {
    if (_calls) startDetached(_calls->screenShare().stopScreenShare(), logs::call(u"Stop share failed: "));
}

void ActiveCallController::endCall() {
    if (_calls) startDetached(_calls->endCall(), logs::call(u"End call failed: "));
}

}  // namespace tarvex

#include "moc_active_call_controller.cpp"
