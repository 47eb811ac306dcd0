#pragma once
// The views of the server settings panel's tabs. Each is created when its tab is chosen and
// dropped (with any unsaved edits) when another is.

#include <QString>

class QWidget;

namespace tarvex {

class AppState;

// Identity (icon, banner, name, description), access, catch-up, Twitch gating, the template and
// the server id for staff (`canManage`); the user's own server nickname for everyone.
QWidget* makeOverviewTab(AppState& state, const QString& serverId, bool canManage);
QWidget* makeChannelsTab(AppState& state, const QString& serverId);
QWidget* makeRolesTab(AppState& state, const QString& serverId);
QWidget* makeLabelsTab(AppState& state, const QString& serverId);
QWidget* makeEmotesTab(AppState& state, const QString& serverId);
QWidget* makeMembersTab(AppState& state, const QString& serverId);
QWidget* makeNotificationsTab(AppState& state, const QString& serverId);
QWidget* makeDangerZoneTab(AppState& state, const QString& serverId);

}  // namespace tarvex
