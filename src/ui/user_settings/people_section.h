#pragma once
// The verified contacts and blocked users: as cards at the end of the security section, and as the
// bare lists the phone's pages show (an empty line, or the intro and a row per id in text order).

class QWidget;

namespace tarvex {

class AppState;

QWidget* verifiedContactsCard(AppState& state);
QWidget* blockedUsersCard(AppState& state);
QWidget* verifiedContactsList(AppState& state);
QWidget* blockedUsersList(AppState& state);

}  // namespace tarvex
