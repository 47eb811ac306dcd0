#pragma once
// A person's profile as a phone sheet, in the phone's own layout: the banner with the avatar
// centred on its edge, the names, presence, the role chip in the role's colour and the member's
// labels in their own colours (when opened from a server), the Twitch account, status and about
// texts, the showcase's columns, then the actions one under the other (message, nickname,
// verification, the friend action, block or unblock, report; the user's own profile offers its
// editing) and the peer id to copy. The same holders and rules as the desktop's card
// (`profile_rules.h`) and full profile (`ShowcaseSource`), in a sheet of at most 90 % of the
// window's height that scrolls when taller and follows a drag down, which closes it past the
// pages' rule. An action that opens something else closes it. Opened through the registry
// (`RouteKind::phoneProfile`).

#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include "tarvex/wire/records.h"

namespace tarvex {

class AppState;
class PhoneSheet;
class ScreenRegistry;
class ShellNavigator;
class ShowcaseSource;
class StateHolder;

class PhoneProfileView : public QWidget {
    Q_OBJECT
  public:
    // `role` and `serverId` are the server's, when the profile is opened from one of its members;
    // the member's role (when none is given), labels and Twitch name come from its member list.
    PhoneProfileView(AppState& state, ShellNavigator& navigator, QString peerId, QString role,
                     std::optional<QString> serverId, QWidget* parent = nullptr);
    // The label chips shown, by name, and the colour a chip is drawn in.
    QStringList labelNames() const;
    QColor labelColor(const QString& name) const;

  signals:
    // An action opened something else: the sheet closes.
    void closeRequested();

  private:
    void rebuild();
    QWidget* buildActions(bool own, const QString& identity, const QString& shown);
    const wire::MemberFfi* memberRecord() const;

    AppState& _state;
    ShellNavigator& _navigator;
    QString _peerId;
    QString _role;
    std::optional<QString> _serverId;
    ShowcaseSource* _showcase;
    std::shared_ptr<StateHolder> _members;
    QWidget* _content = nullptr;
};

PhoneSheet* showMobileProfileSheet(QWidget* context, AppState& state, ShellNavigator& navigator,
                                   const QString& peerId, const QString& role = {},
                                   std::optional<QString> serverId = std::nullopt);
void registerMobileProfileSheet(ScreenRegistry& registry);

}  // namespace tarvex
