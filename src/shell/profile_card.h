#pragma once
// A person's profile card: the banner with the avatar and its frame, the shown name, presence,
// "Verified" and "Friends" marks, role chip, status and about texts, the showcase's text, the
// actions (own: edit profile; others: message or the friend button, nickname, verification,
// block or unblock, report) and the peer id to copy. The popup floats it next to where it was
// asked for and closes on Escape or a click outside it.

#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>
#include <optional>

namespace tarvex {

class AppState;
class ScreenRegistry;
class ShellNavigator;

struct ProfileCardArgs {
    QString peerId;
    // The name under which the opener shows the person (a server nickname).
    QString nickname;
    QString role;
    std::optional<QString> serverId;
};

// The popup card's top-left corner in a window of `window` size for a card of `height`,
// anchored at `anchor` (its bottom-left corner when `anchorBottom`).
QPoint profileCardPosition(const QSize& window, const QPoint& anchor, bool anchorBottom, int height);

// The name shown large: the local nickname, else the opener's nickname, else the profile name,
// else the peer id (its first 8 characters and "..." when longer).
QString profileShownName(const std::optional<QString>& localNickname, const QString& nickname,
                         const QString& profileName, const QString& peerId);
// The peer id as the compact footer shows it: whole up to 16 characters, else its last 8.
QString profileFooterId(const QString& peerId);

class ProfileCardBody : public QWidget {
    Q_OBJECT
  public:
    ProfileCardBody(AppState& state, ShellNavigator& navigator, ProfileCardArgs args,
                    QWidget* parent = nullptr);

  signals:
    // An action opened something else (a conversation, a dialog): the holder of the card closes.
    void closeRequested();

  private:
    void rebuild();
    QWidget* buildActions(bool own, const QString& identity);

    AppState& _state;
    ShellNavigator& _navigator;
    ProfileCardArgs _args;
    QWidget* _content = nullptr;
};

// Opens the card over `over`'s window at `anchor` (window coordinates).
QWidget* showProfileCardPopup(AppState& state, ShellNavigator& navigator, QWidget* over, const QPoint& anchor,
                              bool anchorBottom, ProfileCardArgs args);

void registerProfileCard(ScreenRegistry& registry);

}  // namespace tarvex
