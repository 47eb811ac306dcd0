#pragma once
// A person's profile card: the banner with the avatar and its frame, the shown name, presence,
// "Verified" and "Friends" marks, role chip, status and about texts, the showcase's text, the
// actions (own: edit profile; others: message or the friend button, nickname, verification,
// block or unblock, report) and the peer id to copy. The popup floats it next to where it was
// asked for and closes on Escape or a click outside it.

#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui/common/people/profile_rules.h"

namespace tarvex {

class AppState;
class ScreenRegistry;
class StateHolder;
class ShellNavigator;

struct ProfileCardArgs {
    QString peerId;
    // The name under which the opener shows the person (a server nickname).
    QString nickname;
    QString role;
    std::optional<QString> serverId;
    // The full density of the profile dialog (wider banner and avatar, a close control, the
    // about text whole); else the popup's compact card.
    bool full = false;
};

// The popup card's top-left corner in a window of `window` size for a card of `height`,
// anchored at `anchor` (its bottom-left corner when `anchorBottom`).
QPoint profileCardPosition(const QSize& window, const QPoint& anchor, bool anchorBottom, int height);

// An action of a profile `view` (a card or a sheet) that opens something over the window: the
// view asks to close first (`closeRequested`), so that what opens is not beneath it.
template <typename View>
std::function<void()> closeThenOpen(QPointer<View> view, std::function<void(QWidget*)> open) {
    return [view, open = std::move(open)] {
        if (!view) return;
        QPointer<QWidget> window(view->window());
        emit view->closeRequested();
        if (window) open(window);
    };
}

class ProfileCardBody : public QWidget {
    Q_OBJECT
  public:
    // `expandable`: the compact card offers the full profile ("View full profile", "View showcase").
    ProfileCardBody(AppState& state, ShellNavigator& navigator, ProfileCardArgs args,
                    QWidget* parent = nullptr, bool expandable = false);

    // The Twitch account linked to this installation, shown on the own card.
    void setLinkedTwitch(const QString& name);

  signals:
    // An action opened something else (a conversation, a dialog), or the full card's close
    // control was pressed: the holder of the card closes.
    void closeRequested();
    // The compact card asks for the full profile.
    void expandRequested();

  private:
    void rebuild();
    QWidget* buildActions(bool own, const QString& identity);
    bool canManageMember() const;

    // The user's role and bits and the member list of the card's server, held while it shows.
    std::vector<std::shared_ptr<StateHolder>> _serverHolders;
    QString _linkedTwitch;

    AppState& _state;
    ShellNavigator& _navigator;
    ProfileCardArgs _args;
    bool _expandable;
    QWidget* _content = nullptr;
};

// Opens the card over `over`'s window at `anchor` (window coordinates).
QWidget* showProfileCardPopup(AppState& state, ShellNavigator& navigator, QWidget* over, const QPoint& anchor,
                              bool anchorBottom, ProfileCardArgs args);

// The full profile: the card in its full density with the person's showcase columns beside it, or
// under it in a narrow window. The profile card style "expanded" opens it in place of the popup.
QWidget* showProfileDialog(AppState& state, ShellNavigator& navigator, QWidget* context,
                           ProfileCardArgs args);

void registerProfileCard(ScreenRegistry& registry);

}  // namespace tarvex
