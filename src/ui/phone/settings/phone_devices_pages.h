#pragma once
// The phone's Devices, Verified Contacts and Blocked Users pages: the settings window's devices
// list, link and reset actions under the phone's section labels, and the verified and blocked
// people as bare lists (an empty line, or the intro and a row per id), each following its holder.

class QWidget;

namespace tarvex {

class AppState;

QWidget* buildPhoneDevicesPage(AppState& state);
QWidget* buildPhoneVerifiedContactsPage(AppState& state);
QWidget* buildPhoneBlockedUsersPage(AppState& state);

}  // namespace tarvex
