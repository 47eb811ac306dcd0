#pragma once
// The rules of the devices list.

#include <QString>
#include <vector>

namespace tarvex {

struct MyDevice {
    QString peerId;
    bool isThisDevice = false;
    bool online = false;
    QString label;
};

// Online, this device, or named.
bool deviceIsActive(const MyDevice& device);
// The label, else the shortened peer id.
QString deviceTitle(const MyDevice& device);
// This device first, then the online ones, then the rest, each group by peer id.
std::vector<MyDevice> orderDevices(std::vector<MyDevice> devices);

}  // namespace tarvex
