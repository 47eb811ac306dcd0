/*
 * Builds the lists of verified contacts and blocked users, each as plain content or wrapped in a
 * settings card. Both lists run through idList(), which reads a set of ids from a provider and
 * builds the rows again whenever that provider signals a change. The buttons don't touch the list
 * themselves: they start a change in the provider, and the rows follow from its signal. The
 * callbacks keep a plain pointer to the application state, so it has to outlive the widgets.
 */
#include "people_section.h"

#include <QPointer>
#include <QSet>
#include <QVBoxLayout>
#include <algorithm>

#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "settings_controls.h"
#include "theme/kit_scale.h"
#include "ui/chat/panes/people_actions.h"
#include "ui/components/tarvex_avatar.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_toast.h"

namespace tarvex {

namespace {

// The name is looked up when the row is built, so a new name appears with the next rebuild. look
// decides the avatar's size and how the id is written, while the row's object name carries the
// full id.
QWidget* personRow(AppState& state, const QString& id, bool verified, const PeopleRowLook& look,
                   std::vector<QWidget*> buttons) {
    const UserProfile* profile = state.profileProvider().find(id.toStdString());
    const QString name = QString::fromStdString(displayNameForPeer(profile, id.toStdString()));
    auto* avatar =
        new TarvexAvatar({.peerId = id, .size = static_cast<double>(look.avatarSize), .name = name});
    auto* texts = new QWidget();
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    std::vector<QWidget*> title;
    if (verified) title.push_back(new SettingsIcon(KitIcon::check, 13, SettingsInk::success));
    title.push_back(new SettingsText(name, 13, SettingsInk::primary, 600, false));
    title.push_back(settingsStretch());
    column->addWidget(settingsRow(title, 2));
    auto* shownId = new SettingsText(look.shownId(id), 10, SettingsInk::secondary, 400, false);
    shownId->setObjectName(QStringLiteral("personId"));
    column->addWidget(shownId);
    texts->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    std::vector<QWidget*> parts{avatar, texts};
    for (QWidget* b : buttons) parts.push_back(b);
    auto* row = settingsRow(parts, 12);
    row->setObjectName(QStringLiteral("person:") + id);
    return row;
}

// The label doubles as the object name, so buttons with the same label in different rows share it;
// the row's own name tells them apart.
TarvexButton* compact(const QString& label, std::function<void()> onPress) {
    auto* b = new TarvexButton(label, TarvexButtonVariant::ghost, std::move(onPress));
    b->setCompact(true);
    b->setObjectName(label);
    return b;
}

// A list over a set of ids: its empty line, or the intro and one row per id in text order.
template <typename Rows>
QWidget* idList(const QString& empty, const QString& intro, StateHolder& holder,
                std::function<QSet<QString>()> ids, Rows rowFor) {
    auto* body = new QWidget();
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Everything is captured by value because this runs long after idList() has returned. ids is
    // called anew each time, so the rows show the set as it is now.
    const auto rebuild = [column, empty, intro, ids, rowFor] {
        while (QLayoutItem* item = column->takeAt(0)) {
            // Hidden at once: a row waiting to be deleted draws nothing over the new ones.
            if (QWidget* old = item->widget()) {
                old->hide();
                old->deleteLater();
            }
            delete item;
        }
        // A QSet has no fixed order, so without sorting the rows could change places between
        // rebuilds. The order is that of the ids, not of the names shown.
        QStringList sorted = ids().values();
        std::sort(sorted.begin(), sorted.end());
        if (sorted.isEmpty()) {
            column->addWidget(settingsCaption(empty));
            return;
        }
        column->addWidget(settingsCaption(intro));
        for (const QString& id : sorted) column->addWidget(rowFor(id));
    };
    // With body as the context object the connection ends when body is destroyed, so rebuild can't
    // run on a deleted column. The call below fills the list for the first time.
    QObject::connect(&holder, &StateHolder::changed, body, rebuild);
    rebuild();
    return body;
}

}  // namespace

QWidget* verifiedContactsCard(AppState& state) {
    return new SettingsCard(QStringLiteral("Verified Contacts"), {verifiedContactsList(state)});
}

QWidget* blockedUsersCard(AppState& state) {
    return new SettingsCard(QStringLiteral("Blocked Users"), {blockedUsersList(state)});
}

// The verified set is read through the provider at each rebuild. All rows get the check mark,
// since being in this set is what it stands for.
QWidget* verifiedContactsList(AppState& state, PeopleRowLook look) {
    AppState* s = &state;
    return idList(
        QStringLiteral("No verified contacts yet. Open a contact's profile and choose \"Verify contact\" to "
                       "compare safety numbers."),
        QStringLiteral("You confirmed these contacts by comparing safety numbers in person or over another "
                       "trusted channel. "
                       "Their number stays the same if they reinstall or add a device. You are warned about "
                       "new devices separately."),
        state.verifiedPeersProvider(), [s] { return s->verifiedPeersProvider().state().verified; },
        [s, look](const QString& id) {
            auto* view = compact(QStringLiteral("View"), {});
            // The handler needs a pointer to its own button, so the button is made first and gets
            // the handler afterwards. The pointer is null once a rebuild has deleted the row.
            QPointer<QWidget> where(view);
            view->setOnPress([s, id, where] {
                if (where && peopleActions().verify) peopleActions().verify(where, *s, id);
            });
            auto* remove = compact(QStringLiteral("Remove"), [s, id, where] {
                // The lambda captures nothing and takes its values as parameters, which are copied
                // into the coroutine's frame. Captures would be lost with the lambda object at the
                // end of this statement, while the coroutine may still be waiting.
                startDetached([](AppState* s, QString id, QPointer<QWidget> where) -> QCoro::Task<void> {
                    try {
                        co_await s->verifiedPeersProvider().setVerified(id, false);
                    } catch (const std::exception&) {
                        if (where)
                            TarvexToast::show(where, QStringLiteral("Couldn't remove verification"),
                                              TarvexToastType::error);
                    }
                }(s, id, where));
            });
            return personRow(*s, id, true, look, {view, remove});
        });
}

// Works like the verified list, with one button and no check mark.
QWidget* blockedUsersList(AppState& state, PeopleRowLook look) {
    AppState* s = &state;
    return idList(
        QStringLiteral("No blocked users."),
        QStringLiteral(
            "Blocked users can't send you friend requests, direct messages, or calls, and their channel "
            "messages are hidden."),
        state.blockedUsersProvider(), [s] { return s->blockedUsersProvider().state(); },
        [s, look](const QString& id) {
            auto* unblock = compact(QStringLiteral("Unblock"), {});
            QPointer<QWidget> where(unblock);
            unblock->setOnPress([s, id, where] {
                startDetached([](AppState* s, QString id, QPointer<QWidget> where) -> QCoro::Task<void> {
                    try {
                        co_await s->blockedUsersProvider().unblock(id);
                    } catch (const std::exception&) {
                        // The row may have been rebuilt during the wait; then there is no widget
                        // left to show the message on, and it is skipped.
                        if (where)
                            TarvexToast::show(where, QStringLiteral("Failed to unblock"),
                                              TarvexToastType::error);
                    }
                }(s, id, where));
            });
            return personRow(*s, id, false, look, {unblock});
        });
}

}  // namespace tarvex
