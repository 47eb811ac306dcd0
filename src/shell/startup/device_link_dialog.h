#pragma once
// The device-link dialog: one card through which both installations follow a link. The running
// installation shows a code (and is asked before it sends anything); the fresh one enters that
// code and receives the identity and data. Its screen follows the link-sync phase. Also the
// connecting card a fresh installation shows while it starts to link, and the shell's listener
// that opens the dialog when another device asks for this one's data.

#include <qcoro/qcorotask.h>
#include <QString>

class QWidget;

namespace tarvex {

class AppState;
class TarvexDialogRoute;

enum class DeviceLinkMode { showCode, enterCode };

// How the dialog was left: through Cancel or Back (`backedOut`), with the link finished on this
// device (`linked`: the program restarts to install it), or otherwise (Decline, Done, Close).
enum class DeviceLinkOutcome { closed, backedOut, linked };

// True while a device-link dialog is open, so that a second one is never opened.
bool deviceLinkDialogOpen();

// The running installation's side, from the user bar: shows a code for another device to enter.
TarvexDialogRoute* showDeviceLinkDialog(QWidget* context, AppState& state);
TarvexDialogRoute* showDeviceLinkDialog(QWidget* context, AppState& state, DeviceLinkMode mode);
QCoro::Task<DeviceLinkOutcome> runDeviceLinkDialog(QWidget* context, AppState& state, DeviceLinkMode mode);

// "12 B", "3 KB", "1.5 MB".
QString formatLinkBytes(long long bytes);
// "5:00", "1:09", "0:00".
QString formatLinkCountdown(int seconds);

// The card "Connecting to link your device…", shown once however often it is asked for.
void showConnectingDialog(QWidget* context);
void dismissConnectingDialog();
bool connectingDialogShown();

// Opens the dialog in showCode mode on `shell` when the link phase turns to confirm-push and no
// device-link dialog is open; for as long as `shell` lives.
void openDeviceLinkOnPush(QWidget* shell, AppState& state);

}  // namespace tarvex
