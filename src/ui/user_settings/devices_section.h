#pragma once
// The rules of the devices list, and the parts both layouts' devices pages are made of.

#include <QString>
#include <vector>

#include "app/providers/people/device_link_notifier.h"

class QWidget;

namespace tarvex {

class AppState;
class TarvexButton;

// Online, this device, or named.
bool deviceIsActive(const MyDevice& device);
// The label, else the shortened peer id.
QString deviceTitle(const MyDevice& device);

// This identity's devices with their sync, rename and remove actions, read again when shown and
// following the holders.
QWidget* buildDevicesList(AppState& state);
// "Link a device": this device shows the code for the other one.
TarvexButton* linkDeviceButton(AppState& state);
// "Reset device list": asked first, then every other device is removed through the core.
TarvexButton* resetDeviceListButton(AppState& state);
QString linkDeviceText();
QString resetDeviceListText();

}  // namespace tarvex
