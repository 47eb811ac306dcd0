#pragma once
// The verified contacts and blocked users cards at the end of the security section.

class QWidget;

namespace tarvex {

class AppState;

QWidget* verifiedContactsCard(AppState& state);
QWidget* blockedUsersCard(AppState& state);

}  // namespace tarvex
