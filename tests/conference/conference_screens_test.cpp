// The meeting screens against the real conference holder over a fake core: the room form's edit
// mode and its access-code choice, the join dialog's error line, the lobby's texts before and
// after the host's details, the denial view for each reason, the dashboard's delete
// confirmation, and the meeting panel for a guest and for the host (opening by itself on a join
// request, the waiting count, the own row, a removal only after its confirmation).

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "await_task.h"
#include "conference_core_fake.h"
#include "app/providers/app_state.h"
#include "qstring_printer.h"
#include "theme/tarvex_theme.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toggle.h"
#include "ui/conference/conference_dashboard.h"
#include "ui/conference/conference_dialogs.h"
#include "ui/conference/conference_parts.h"
#include "ui/conference/conference_views.h"
#include "ui/conference/meeting_panel.h"
#include "ui/voice/voice_icon_button.h"
#include "wait_for.h"

namespace tarvex {
namespace conference_screens_test {

using testing::awaitTask;
using testing::ConfCore;
using testing::waitUntil;

const QString kMe = QStringLiteral("12D3KooWme");
const QString kHost = QStringLiteral("12D3KooWhost");
// The meeting id is the host's peer id plus a suffix, the same shape hostRoom() builds from kMe.
const QString kConf = QStringLiteral("12D3KooWhost-00ff");
const QString kAlice = QStringLiteral("12D3KooWAlicePeer");
const QString kBob = QStringLiteral("12D3KooWBobPeer");

// Tests act through widgets or the providers and read what reached the core from core.calls.
// Events from other people are played by calling the providers' on... handlers directly.
class ConferenceScreensTest : public ::testing::Test {
  protected:
    // The peer id is set before any screen is built, because the own row and the id of the hosted
    // room depend on it. The window gets its size here since show() gives that size to the views.
    void SetUp() override {
        TarvexTheme::setApplicationTheme(TarvexTheme::dark());
        app.identityProvider().setPeerId(kMe);
        window.resize(1000, 700);
        window.show();
    }

    // Waits for a dialog that is not on its way out. A dismissed route can stay among the window's
    // children while it closes, so without the filter a second prompt could be mistaken for the
    // first. Returns null when none appears, which callers must check.
    TarvexDialogRoute* openRoute() {
        TarvexDialogRoute* route = nullptr;
        waitUntil([&] {
            for (auto* r : window.findChildren<TarvexDialogRoute*>())
                if (!r->isClosing()) route = r;
            return route != nullptr;
        });
        return route;
    }
    // Builds a view as a child of the window, which then owns it. A plain QWidget has no
    // constructor taking the app, so it needs its own branch, chosen at compile time.
    template <typename View>
    View* show() {
        View* view;
        if constexpr (std::is_same_v<View, QWidget>)
            view = new QWidget(&window);
        else
            view = new View(app, &window);
        view->resize(window.size());
        view->show();
        return view;
    }
    // Collects the full text of the labels not hidden inside root. Tests call contains() on the
    // resulting list, which matches whole labels and not parts of them.
    static QStringList texts(QWidget* root) {
        QStringList out;
        // isVisibleTo() judges visibility relative to root, so the result does not depend on root
        // itself being on screen.
        for (auto* label : root->findChildren<QLabel*>())
            if (label->isVisibleTo(root)) out << label->text();
        return out;
    }
    // The panel's row of that object name for `peer`; rows are rebuilt on every change.
    static QWidget* rowOf(QWidget* panel, const char* name, const QString& peer) {
        // The object name picks the kind of row and the peerId property picks the person, as the
        // same peer can appear first as waitingRow and later as participantRow.
        for (auto* row : panel->findChildren<QWidget*>(name))
            if (row->property("peerId").toString() == peer) return row;
        return nullptr;
    }
    static void click(QWidget* widget) {
        // The assertion returns from this helper only: a null widget marks the test as failed, but
        // the caller goes on with its next line.
        ASSERT_TRUE(widget);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }
    // Makes the local user the host of a running meeting. Loading must finish first, because the
    // room to start is taken from the provider's state and front() needs a list that is not empty.
    void hostRoom() {
        core.rooms = {{kMe.toStdString() + "-01", "Standup", true, false, false, 5}};
        awaitTask(app.conferenceProvider().loadRooms());
        awaitTask(app.conferenceProvider().startMeeting(app.conferenceProvider().state().rooms.front()));
        ASSERT_TRUE(app.conferenceProvider().state().isHost);
    }
    QString serverId() { return app.conferenceProvider().state().activeServerId(); }

    // Declaration order matters. The fake is installed before AppState is constructed, and the
    // window, declared last, is destroyed first, so the views in it go while the app they refer to
    // still exists.
    ConfCore& core = testing::FakeCoreApi::install<ConfCore>();
    AppState app;
    QWidget window;
};

// Runs each row through a fresh form and compares the last core call. In that call code=none means
// the code is left alone, while code= with nothing after it means it is removed.
TEST_F(ConferenceScreensTest, EditingARoomKeepsReplacesOrRemovesItsCode) {
    // The two rooms differ in all three of their flags, so the check of the passed-through flag
    // sees both values.
    const ConferenceRoom coded{QStringLiteral("r1"), QStringLiteral("Standup"), false, true, true, 5};
    const ConferenceRoom open{QStringLiteral("r2"), QStringLiteral("Open"), true, false, false, 5};
    struct Case {
        const char* what;
        ConferenceRoom room;
        QString typed;
        bool remove;
        QString call;
    };
    // The typed value with spaces around 99 reaches the core as 99. The third row types 99 too,
    // but with the switch on the call ends in an empty code.
    const Case kCases[] = {
        {"a coded room saved with the field empty keeps its code", coded, "", false, "upsert r1 code=none"},
        {"a typed code replaces it", coded, " 99 ", false, "upsert r1 code=99"},
        {"the switch removes it whatever was typed", coded, "99", true, "upsert r1 code="},
        {"a room without a code stays without", open, "", false, "upsert r2 code=none"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        showConferenceRoomFormDialog(&window, app, c.room);
        TarvexDialogRoute* form = openRoute();
        ASSERT_TRUE(form);
        EXPECT_TRUE(texts(form).contains(QStringLiteral("Edit Room")));
        auto* code = form->findChild<TarvexTextField*>("accessCode");
        auto* remove = form->findChild<TarvexToggle*>("removeCodeToggle");
        // Read anew on each call, because the hint changes when the switch is used.
        const auto hint = [&] { return code->editor()->property("placeholderText").toString(); };
        // The switch exists only for a room that has a code, so remove is null in the last row,
        // where c.remove is false and it is not clicked.
        EXPECT_EQ(remove != nullptr, c.room.hasAccessCode);
        EXPECT_EQ(hint(), c.room.hasAccessCode ? QStringLiteral("Unchanged. Type to replace")
                                               : QStringLiteral("Leave empty for none"));
        // The text goes in before the switch is clicked, so the switch has to override a code that
        // is already typed.
        code->setText(c.typed);
        if (c.remove) {
            click(remove);
            EXPECT_EQ(hint(), QStringLiteral("Leave empty for none"));
        }
        click(form->findChild<TarvexButton*>("roomFormSubmit"));
        // Saving finishes later than the click, so the recorded call is read only once the form
        // has begun to close.
        ASSERT_TRUE(waitUntil([&] { return form->isClosing(); }));
        EXPECT_EQ(core.calls.last(), c.call);
        EXPECT_EQ(core.lastUpsertFlag, c.room.passThroughFlag) << "the further flag goes back as it came";
    }
}

TEST_F(ConferenceScreensTest, ANewRoomStartsWithTheWaitingRoomAndNeedsAName) {
    // Without a room argument the dialog is the form for a new room, which has no code to remove
    // and so no switch for it.
    showConferenceRoomFormDialog(&window, app);
    TarvexDialogRoute* form = openRoute();
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->findChild<TarvexToggle*>("waitingRoomToggle")->value());
    EXPECT_FALSE(form->findChild<TarvexToggle*>("removeCodeToggle"));
    auto* name = form->findChild<TarvexTextField*>("roomName");
    // Spaces alone do not count as a name.
    name->setText(QStringLiteral("   "));
    EXPECT_FALSE(form->findChild<TarvexButton*>("roomFormSubmit")->isInteractive());
    // Return in the name field is a second way to submit, and it must be refused just like the
    // button.
    QTest::keyClick(name->editor(), Qt::Key_Return);
    EXPECT_FALSE(form->isClosing());
    EXPECT_FALSE(core.calls.contains(QStringLiteral("upsert new code=none")));
}

TEST_F(ConferenceScreensTest, TheJoinDialogShowsAnErrorUntilTheTextChangesAndJoinsAnId) {
    showJoinConferenceDialog(&window, app);
    TarvexDialogRoute* join = openRoute();
    ASSERT_TRUE(join);
    auto* input = join->findChild<TarvexTextField*>("joinInput");
    auto* submit = join->findChild<TarvexButton*>("joinSubmit");
    click(submit);  // empty: nothing at all
    EXPECT_FALSE(input->errorText());
    EXPECT_FALSE(join->isClosing());
    // The spaces and the dot are each enough to make this text no id.
    input->setText(QStringLiteral("not an id."));
    click(submit);
    EXPECT_EQ(input->errorText(), QStringLiteral("Paste a meeting link or its id"));
    // One more letter does not make the text valid. The error goes because the text changed, and a
    // new verdict waits for the next submit.
    QTest::keyClicks(input->editor(), QStringLiteral("x"));
    EXPECT_FALSE(input->errorText());
    input->setText(QStringLiteral("tarvex://conference/") + kConf);
    click(submit);
    // The dialog closes at once on a usable id, while the request reaches the core later and has
    // to be waited for.
    EXPECT_TRUE(join->isClosing());
    ASSERT_TRUE(waitUntil([&] { return core.calls.contains("ask " + kConf + " code=none"); }));
    EXPECT_EQ(app.conferenceProvider().state().lobbyStatus, ConferenceLobbyStatus::waiting);
}

TEST_F(ConferenceScreensTest, TheLobbyNamesTheHostOnceTheirDetailsArrive) {
    awaitTask(app.conferenceProvider().requestJoin(kConf));
    // One view is kept for the whole test, so the later texts show that it follows the state
    // without being rebuilt.
    auto* lobby = show<ConferenceLobbyView>();
    EXPECT_TRUE(texts(lobby).contains(QStringLiteral("Waiting for the host to start the meeting")));
    EXPECT_TRUE(texts(lobby).contains(QStringLiteral("You'll join automatically once it begins.")));
    // The labels may update some time after the provider's handler returns, hence the wait.
    const auto shows = [&](const QString& text) {
        return waitUntil([&] { return texts(lobby).contains(text); });
    };
    // An empty name counts as none.
    app.conferenceProvider().onLobbyInfo(kConf, kHost, QString(), QString());
    EXPECT_TRUE(shows(QStringLiteral("Waiting for the host to start the meeting")));
    app.conferenceProvider().onLobbyInfo(kConf, kHost, QStringLiteral("Hana"), QString());
    EXPECT_TRUE(shows(QStringLiteral("You're in the waiting room for Hana's meeting")));
    EXPECT_TRUE(shows(QStringLiteral("Waiting for the host to let you in") + QChar(0x2026)));
    click(lobby->findChild<TarvexButton*>("lobbyCancel"));
    // Cancelling clears the active meeting. Waiting for that comes first so that the last recorded
    // call is the leave.
    ASSERT_TRUE(waitUntil([&] { return !app.conferenceProvider().state().activeConfId; }));
    EXPECT_EQ(core.calls.last(), "leave " + kConf);
}

// The heading depends on the reason and on whether the request carried a code: wrong_code with
// 0000 says the code was wrong, but wrong_code without one says a code is needed. After try_later
// no prompt is offered, although a code was typed.
TEST_F(ConferenceScreensTest, TheDenialViewSaysWhyAndOffersTheCodeOnlyWhenOneIsAskedFor) {
    struct Case {
        QString reason;
        std::optional<QString> typed;  // the code the request carried
        QString heading;
        bool asksForTheCode;
    };
    const Case kCases[] = {
        {"wrong_code", "0000", "Wrong access code", true},
        {"wrong_code", std::nullopt, "This meeting needs an access code", true},
        {"try_later", "0000", "Too many wrong codes. Try again in a while.", false},
        {"declined", std::nullopt, "The host declined your request.", false},
        {"request_failed", std::nullopt, "Could not reach the meeting. Try again.", false},
        {"not_started", "0000", "You could not join this meeting.", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.heading.toStdString());
        // The request makes kConf the active meeting, the one the denial then names.
        awaitTask(app.conferenceProvider().requestJoin(kConf, c.typed));
        app.conferenceProvider().onDenied(kConf, c.reason);
        auto* denied = show<ConferenceDeniedView>();
        EXPECT_EQ(denied->findChild<QLabel*>("deniedHeading")->text(), c.heading);
        auto* retry = denied->findChild<TarvexButton*>("enterAccessCode");
        EXPECT_EQ(retry != nullptr, c.asksForTheCode);
        if (retry) {
            // A cancelled prompt leaves the denial as it was.
            const int asked = core.calls.size();
            click(retry);
            TarvexDialogRoute* prompt = openRoute();
            ASSERT_TRUE(prompt);
            prompt->dismiss();
            ASSERT_TRUE(waitUntil([&] { return prompt->isClosing(); }));
            // That nothing was sent can only be checked after giving the event loop time in which
            // a request could have gone out.
            QTest::qWait(50);
            EXPECT_EQ(core.calls.size(), asked);
            EXPECT_EQ(app.conferenceProvider().state().lobbyStatus, ConferenceLobbyStatus::denied);
        }
        // The view is removed and the meeting left, so the next row starts from neither an old
        // screen nor an old denial.
        delete denied;
        awaitTask(app.conferenceProvider().leaveMeeting());
    }
}

TEST_F(ConferenceScreensTest, DeletingARoomWaitsForItsConfirmation) {
    core.rooms = {{"r1", "Standup", true, true, false, 5}};
    auto* dashboard = show<ConferenceDashboard>();
    // The test never calls loadRooms() itself, so the card can appear some time after the
    // dashboard does.
    ASSERT_TRUE(waitUntil([&] { return dashboard->findChild<QWidget*>("roomCard") != nullptr; }));
    EXPECT_EQ(dashboard->findChild<QLabel*>("roomCount")->text(), QStringLiteral("1 room"));
    // Looks the card up on every use and returns the newly opened prompt; openRoute() passes over
    // the one dismissed before.
    const auto remove = [&] {
        click(dashboard->findChild<QWidget*>("roomCard")->findChild<QWidget*>("deleteRoom"));
        return openRoute();
    };
    TarvexDialogRoute* ask = remove();
    ASSERT_TRUE(ask);
    EXPECT_TRUE(
        texts(ask).contains(QStringLiteral("Delete \"Standup\"? Its invite link stops working forever.")));
    ask->dismiss();
    QTest::qWait(50);
    EXPECT_FALSE(core.calls.contains(QStringLiteral("delete r1")));
    ask = remove();
    ASSERT_TRUE(ask);
    click(ask->findChild<TarvexButton*>("confirmDelete"));
    // r1 is the only room, so the empty view appears once its deletion has reached the dashboard.
    ASSERT_TRUE(waitUntil([&] { return dashboard->findChild<QWidget*>("conferenceEmpty") != nullptr; }));
    EXPECT_TRUE(core.calls.contains(QStringLiteral("delete r1")));
}

TEST_F(ConferenceScreensTest, AGuestsPanelListsAndSearchesPeopleWithoutManaging) {
    awaitTask(app.conferenceProvider().requestJoin(kConf));
    app.conferenceProvider().onLobbyInfo(kConf, kHost, QStringLiteral("Hana"), QString());
    app.conferenceProvider().onJoinRequest(kConf, kBob, QStringLiteral("Bob"));  // not the guest's to see
    auto* body = show<QWidget>();
    auto* drawer = new MeetingDrawer(app, body);
    EXPECT_FALSE(drawer->isOpen());
    // Bob's request came in earlier, but a guest's count stays at zero and so the drawer stays
    // closed.
    EXPECT_EQ(drawer->waitingCount(), 0);
    // People in the meeting come from the voice channel's join events, not from the conference
    // provider. These three joins give the count of 3 below.
    for (const QString& peer : {kMe, kHost, kAlice})
        app.voiceChannelProvider().onPeerJoined(serverId(), QStringLiteral("main"), peer);
    drawer->setOpen(true);
    // The panel content is looked up after opening, since a closed drawer does not keep it.
    auto* panel = drawer->findChild<MeetingPanelContent*>();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->findChildren<QWidget*>("waitingRow").isEmpty());
    EXPECT_TRUE(panel->findChildren<QWidget*>("removeButton").isEmpty());
    EXPECT_EQ(panel->findChild<QLabel*>("participantsLabel")->text(), QStringLiteral("Participants (3)"));
    EXPECT_TRUE(texts(panel).contains(QStringLiteral("You")));
    auto* search = panel->findChild<TarvexTextField*>("peopleSearch");
    search->setText(QStringLiteral("ALICEP"));  // the id holds it in another case
    // The label counts the rows that match the search, not everyone present: 3 becomes 1 here and
    // 0 for the next text.
    EXPECT_EQ(panel->findChild<QLabel*>("participantsLabel")->text(), QStringLiteral("Participants (1)"));
    search->setText(QStringLiteral("nobody"));
    EXPECT_EQ(panel->findChild<QLabel*>("participantsLabel")->text(), QStringLiteral("Participants (0)"));
}

// Follows the waiting count through 0, 1, 2, 1, 2 and 1. The drawer opens when it rises and stays
// as it is when it falls.
TEST_F(ConferenceScreensTest, TheHostsPanelOpensForEachRequestAndRemovesOnlyAfterTheConfirmation) {
    hostRoom();
    // Copied, because the state it is read from changes during the test.
    const QString confId = *app.conferenceProvider().state().activeConfId;
    auto* body = show<QWidget>();
    auto* drawer = new MeetingDrawer(app, body);
    app.conferenceProvider().onJoinRequest(confId, kAlice, QStringLiteral("Alice"));
    EXPECT_TRUE(drawer->isOpen()) << "the first request opens the closed drawer";
    app.conferenceProvider().onJoinRequest(confId, kBob, QString());
    EXPECT_EQ(drawer->waitingCount(), 2);
    auto* panel = drawer->findChild<MeetingPanelContent*>();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(texts(panel).contains(QStringLiteral("Waiting Room (2)")));
    // A requester without a name shows the short id.
    EXPECT_TRUE(texts(panel).contains(QStringLiteral("12D3KooWBo") + QChar(0x2026)));

    click(rowOf(panel, "waitingRow", kBob)->findChild<VoiceIconButton*>("declineButton"));
    ASSERT_TRUE(waitUntil([&] { return drawer->waitingCount() == 1; }));
    EXPECT_TRUE(drawer->isOpen()) << "a falling count does not close the drawer";
    EXPECT_TRUE(core.calls.contains("deny " + kBob + " declined"));
    drawer->setOpen(false);
    // Closing destroys the content, so the old panel pointer must not be used after this and is
    // fetched again below.
    ASSERT_TRUE(waitUntil([&] { return drawer->findChild<MeetingPanelContent*>() == nullptr; }));
    app.conferenceProvider().onJoinRequest(confId, kBob, QStringLiteral("Bob"));
    EXPECT_TRUE(drawer->isOpen()) << "a rising count opens it again";

    panel = drawer->findChild<MeetingPanelContent*>();
    ASSERT_TRUE(panel);
    click(rowOf(panel, "waitingRow", kAlice)->findChild<VoiceIconButton*>("admitButton"));
    ASSERT_TRUE(waitUntil([&] { return drawer->waitingCount() == 1; }));
    // Admitting Alice only takes her off the waiting list. Her participant row comes with her
    // joining the voice channel.
    app.voiceChannelProvider().onPeerJoined(serverId(), QStringLiteral("main"), kAlice);
    ASSERT_TRUE(rowOf(panel, "participantRow", kMe));
    // The host has a row but no button to remove themselves.
    EXPECT_FALSE(rowOf(panel, "participantRow", kMe)->findChild<VoiceIconButton*>("removeButton"));
    ASSERT_TRUE(rowOf(panel, "participantRow", kAlice));
    click(rowOf(panel, "participantRow", kAlice)->findChild<VoiceIconButton*>("removeButton"));
    TarvexDialogRoute* confirm = openRoute();
    ASSERT_TRUE(confirm);
    // The name comes from the same helper the screen can use, so the test does not fix which form
    // of it is shown.
    EXPECT_TRUE(texts(confirm).contains(
        conferenceDisplayName(app, kAlice) +
        QStringLiteral(" will be removed and can only rejoin through the waiting room.")));
    confirm->dismiss();
    QTest::qWait(50);
    EXPECT_FALSE(core.calls.contains("kick " + kAlice));
    // The row is found again, as the one clicked before may have been rebuilt.
    click(rowOf(panel, "participantRow", kAlice)->findChild<VoiceIconButton*>("removeButton"));
    confirm = openRoute();
    ASSERT_TRUE(confirm);
    click(confirm->findChild<TarvexButton*>("confirmRemove"));
    ASSERT_TRUE(waitUntil([&] { return core.calls.contains("kick " + kAlice); }));
}

}  // namespace conference_screens_test
}  // namespace tarvex
