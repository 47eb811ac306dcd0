/*
 * Registers the screens about people and fills the shared PeopleActions with functions that
 * forward to the matching dialogs and actions. Code that holds only PeopleActions can thus open
 * them without including their headers. registerPeopleScreens has to run before anything relies on
 * these entries.
 */
#include "shell/people/people_screens.h"

#include "ui/common/people/friends_manager.h"
#include "ui/common/people/people_dialogs.h"
#include "ui/common/people/profile_card.h"
#include "shell/people/showcase_editor_dialog.h"
#include "ui/chat/panes/people_actions.h"
#include "shell/sidebar/user_menu.h"

namespace tarvex {

void registerPeopleScreens(ScreenRegistry& registry) {
    registerFriendsManager(registry);
    registerUserMenu(registry);
    registerProfileCard(registry);
    registerShowcaseEditor(registry);
    // The panes' profile panel and alert banner open the same dialogs.
    PeopleActions& actions = peopleActions();
    // The functions capture nothing and take context and state as arguments, so they stay valid
    // after this call returns. Registering again simply assigns them anew.
    actions.setNickname = [](QWidget* context, AppState& state, const QString& peerId,
                             const QString& current) {
        showLocalNicknameDialog(context, state, peerId, current);
    };
    actions.verify = [](QWidget* context, AppState& state, const QString& identity) {
        showVerifyContactDialog(context, state, identity);
    };
    actions.block = [](QWidget* context, AppState& state, const QString& name, const QString& identity) {
        confirmAndBlockUser(context, state, name, identity);
    };
    actions.unblock = [](QWidget* context, AppState& state, const QString& identity) {
        unblockUser(context, state, identity);
    };
    actions.report = [](QWidget* context, const QString& name, const QString& identity) {
        showReportUserDialog(context, name, identity);
    };
}

}  // namespace tarvex
