#pragma once
// The section views of the settings window, one builder per category. Each returns a parentless
// widget that observes the holders it shows and writes through them.

#include <QString>

class QWidget;

namespace tarvex {

class AppState;
class ShellNavigator;
class ProfileEditor;

// What the profile section is shown in: the settings window, with the profile editor that holds
// the unsaved edits (the phone's profile page has an editor of its own).
struct ProfileSectionHost {
    AppState& state;
    ShellNavigator* navigator;
    QString ownPeerId;
    ProfileEditor& editor;
};

QWidget* buildProfileSection(const ProfileSectionHost& host);
QWidget* buildAppearanceSection(AppState& state);
QWidget* buildAccessibilitySection(AppState& state);
QWidget* buildNetworkSection(AppState& state);
QWidget* buildStorageSection(AppState& state, ShellNavigator* navigator);
QWidget* buildAudioVideoSection(AppState& state);
QWidget* buildShortcutsSection(AppState& state);
QWidget* buildSecuritySection(AppState& state);
QWidget* buildDevicesSection(AppState& state, ShellNavigator* navigator);
QWidget* buildBackupSection(AppState& state);
QWidget* buildUpdatesSection(AppState& state);
QWidget* buildAboutSection(AppState& state);

}  // namespace tarvex
