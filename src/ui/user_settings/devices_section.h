#pragma once
// The rules of the devices list.

#include <QString>
#include <vector>

#include "app/providers/people/device_link_notifier.h"

namespace tarvex {

// Online, this device, or named.
bool deviceIsActive(const MyDevice& device);
// The label, else the shortened peer id.
QString deviceTitle(const MyDevice& device);

}  // namespace tarvex
