#pragma once
// The phone's Profile page: a preview card of the unsaved profile (the banner, the avatar over its
// lower edge, the name, status, about text and the shortened peer id), a tap on the banner or the
// avatar to pick a new one (a long press removes the banner or drops the avatar just picked), the
// frame picker, the three fields, "Save profile" and the linked Twitch account. The pending edits
// are a `ProfileEditor` of the page's own, the one the settings window's section uses, with its
// crops, animated-image processing and newest-pick-wins counters; nothing is published before the
// save.

#include <QWidget>

namespace tarvex {

class AnimatedGifImage;
class AppState;
class PeerBanner;
class TwitchConnectionRow;
class ProfileEditor;
class SettingsText;
class TarvexAvatar;
class TarvexButton;
class TarvexPressable;
class TarvexSpinner;
class TarvexTextField;

class PhoneProfilePage : public QWidget {
    Q_OBJECT
  public:
    PhoneProfilePage(AppState& state, const QString& ownPeerId, QWidget* parent = nullptr);

    ProfileEditor* editor() const { return _editor; }
    TarvexPressable* bannerArea() const { return _bannerArea; }
    TarvexPressable* avatarArea() const { return _avatarArea; }
    TarvexAvatar* avatar() const { return _avatar; }
    // The name, status and about lines of the preview card and its shortened id.
    SettingsText* previewName() const { return _name; }
    SettingsText* previewStatus() const { return _status; }
    SettingsText* previewAbout() const { return _about; }
    SettingsText* previewId() const { return _id; }
    TarvexTextField* nameField() const { return _nameField; }
    TarvexTextField* statusField() const { return _statusField; }
    TarvexTextField* aboutField() const { return _aboutField; }
    TarvexButton* frameButton() const { return _frame; }
    TarvexButton* saveButton() const { return _save; }
    TwitchConnectionRow* twitchRow() const { return _twitch; }
    // The pending banner picture shown over the stored one; null while none is pending.
    QWidget* pendingBanner() const;

  private:
    void refresh();
    bool hasStoredBanner() const;

    AppState& _state;
    QString _own;
    ProfileEditor* _editor;
    TarvexPressable* _bannerArea;
    PeerBanner* _storedBanner;
    AnimatedGifImage* _pendingBanner;
    TarvexSpinner* _bannerBusy;
    TarvexPressable* _avatarArea;
    TarvexAvatar* _avatar;
    TarvexSpinner* _avatarBusy;
    SettingsText* _name;
    SettingsText* _status;
    QWidget* _aboutBlock;
    SettingsText* _about;
    SettingsText* _id;
    TarvexTextField* _nameField;
    TarvexTextField* _statusField;
    TarvexTextField* _aboutField;
    TarvexButton* _frame;
    TarvexButton* _save;
    TwitchConnectionRow* _twitch;
    bool _populated = false;
};

// The id as its first 8 characters, "..." and its last 8; empty for an id shorter than 16.
QString phoneProfileIdText(const QString& peerId);

}  // namespace tarvex
