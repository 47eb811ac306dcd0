#pragma once
// The verified contacts and blocked users: as cards at the end of the security section, and as the
// bare lists the phone's pages show (an empty line, or the intro and a row per id in text order).

#include <QString>
#include <functional>

#include "settings_controls.h"

class QWidget;

namespace tarvex {

class AppState;

// How a list draws its people: the avatar's size and the id under the name.
struct PeopleRowLook {
    int avatarSize = 32;
    std::function<QString(const QString&)> shownId = shortenPeerId;
};

QWidget* verifiedContactsCard(AppState& state);
QWidget* blockedUsersCard(AppState& state);
QWidget* verifiedContactsList(AppState& state, PeopleRowLook look = {});
QWidget* blockedUsersList(AppState& state, PeopleRowLook look = {});

}  // namespace tarvex
