// The meeting screens' rules: the join input, the edit's code choice, the texts built from rooms
// and meetings, the view keys and the panel's search.

#include <gtest/gtest.h>

#include <QDateTime>

#include "qstring_printer.h"
#include "ui/conference/conference_dialogs.h"
#include "ui/conference/conference_rules.h"

namespace tarvex {
namespace conference_rules_test {

// Each row allows at most one of an id and an error. Blank input gives neither, so an empty field
// is not treated as a mistake.
TEST(ConferenceRulesTest, TheJoinInputTakesIdsAndMeetingLinksOnly) {
    struct Case {
        QString input;
        std::optional<QString> id;
        std::optional<QString> error;
    };
    // The same id goes in through the app's own link and through webConferenceInviteLink(), so the
    // web row follows whatever form that helper builds.
    const QString hostRoom = QStringLiteral("12D3KooWabc-00ff");
    // The row of 129 letters holds only accepted characters, so its length alone gets it refused.
    // The two join links differ only in their query key, server or room, and that key picks the
    // error text.
    const Case kCases[] = {
        {QStringLiteral("   "), std::nullopt, std::nullopt},
        {QStringLiteral(" Team_sync-01 "), QStringLiteral("Team_sync-01"), std::nullopt},
        {QStringLiteral("tarvex://conference/") + hostRoom, hostRoom, std::nullopt},
        {webConferenceInviteLink(hostRoom), hostRoom, std::nullopt},
        {QString(129, QLatin1Char('a')), std::nullopt, QStringLiteral("Paste a meeting link or its id")},
        {QStringLiteral("has space"), std::nullopt, QStringLiteral("Paste a meeting link or its id")},
        {QStringLiteral("dot.ted"), std::nullopt, QStringLiteral("Paste a meeting link or its id")},
        {QStringLiteral("caf\u00e9"), std::nullopt, QStringLiteral("Paste a meeting link or its id")},
        {QStringLiteral("tarvex://join?server=abc"), std::nullopt,
         QStringLiteral("That's a server invite, not a meeting link")},
        {QStringLiteral("tarvex://join?room=abc"), std::nullopt,
         QStringLiteral("That's a room invite, not a meeting link")},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.input.toStdString());
        const JoinInput parsed = parseJoinInput(c.input);
        // Both optionals are compared in full, so a correct id that comes with an unexpected error
        // still fails.
        EXPECT_EQ(parsed.meetingId, c.id);
        EXPECT_EQ(parsed.error, c.error);
    }
}

// The result has three meanings: nullopt keeps the stored code, text replaces it after trimming,
// and an empty string removes it. The switch wins over typed text, so 42 with removal on still
// gives the empty string.
TEST(ConferenceRulesTest, AnEditKeepsReplacesOrRemovesTheCode) {
    EXPECT_EQ(editedAccessCode(QStringLiteral("  "), false), std::nullopt);
    EXPECT_EQ(editedAccessCode(QStringLiteral(" 42 "), false), QStringLiteral("42"));
    EXPECT_EQ(editedAccessCode(QStringLiteral("42"), true), QString());
}

TEST(ConferenceRulesTest, TextsOfRoomsAndMeetings) {
    EXPECT_EQ(roomCountText(1), QStringLiteral("1 room"));
    EXPECT_EQ(roomCountText(2), QStringLiteral("2 rooms"));
    // Zero counts as no date and gives no text, not a day in 1970.
    EXPECT_EQ(roomCreatedDate(0), QString());
    // The time is local, and noon leaves twelve hours on either side before the calendar day
    // changes.
    const qint64 march7 = QDateTime(QDate(2025, 3, 7), QTime(12, 0)).toMSecsSinceEpoch();
    EXPECT_EQ(roomCreatedDate(march7), QStringLiteral("2025-03-07"));
    EXPECT_EQ(denyHeading(QStringLiteral("wrong_code")), QStringLiteral("Wrong access code"));
    EXPECT_EQ(denyHeading(QStringLiteral("code_required")),
              QStringLiteral("This meeting needs an access code"));
    // A reason without its own heading and a missing reason share the general text.
    EXPECT_EQ(denyHeading(QStringLiteral("not_started")), QStringLiteral("You could not join this meeting."));
    EXPECT_EQ(denyHeading(std::nullopt), QStringLiteral("You could not join this meeting."));

    ConferenceState guest;
    guest.activeConfId = QStringLiteral("c1");
    guest.hostName = QString();
    EXPECT_EQ(meetingTitle(guest), QStringLiteral("Meeting"));
    guest.hostName = QStringLiteral("Hana");
    EXPECT_EQ(meetingTitle(guest), QStringLiteral("Hana's meeting"));
    // The copy is taken before the guest gets a title, so the host state carries the name Hana but
    // no title. A host's own name is not used for the heading.
    ConferenceState host = guest;
    host.isHost = true;
    EXPECT_EQ(meetingTitle(host), QStringLiteral("Meeting"));  // the room is no longer listed
    // The title is found through the room whose id equals activeConfId, c1 here.
    host.rooms = {{QStringLiteral("c1"), QStringLiteral("Standup")}};
    EXPECT_EQ(meetingTitle(host), QStringLiteral("Standup"));
    // The guest told the room's name calls the meeting by it, in the lobby as in the call.
    EXPECT_FALSE(lobbyHeading(ConferenceState{}).has_value());
    EXPECT_EQ(lobbyHeading(guest), QStringLiteral("You're in the waiting room for Hana's meeting"));
    guest.title = QStringLiteral("Standup");
    EXPECT_EQ(meetingTitle(guest), meetingTitle(host));
    EXPECT_EQ(lobbyHeading(guest), QStringLiteral("You're in the waiting room for Standup"));

    // Seventeen characters are cut to the first ten plus an ellipsis, while an id of exactly ten
    // stays whole.
    EXPECT_EQ(shortPeerId(QStringLiteral("12D3KooWAbcdefXYZ")), QStringLiteral("12D3KooWAb") + QChar(0x2026));
    EXPECT_EQ(shortPeerId(QStringLiteral("0123456789")), QStringLiteral("0123456789"));
    // The search ignores case and is satisfied by either the name or the id.
    EXPECT_TRUE(matchesSearch(QStringLiteral("ALI"), QStringLiteral("Alice"), QStringLiteral("x")));
    EXPECT_TRUE(matchesSearch(QStringLiteral("ALI"), QStringLiteral("Bob"), QStringLiteral("12D3alix")));
    EXPECT_FALSE(matchesSearch(QStringLiteral("zed"), QStringLiteral("Bob"), QStringLiteral("12D3")));
}

TEST(ConferenceRulesTest, WaitingAndAdmittedShareTheLobbyKey) {
    ConferenceState s;
    s.activeConfId = QStringLiteral("c1");
    // An active meeting id alone does not leave the rooms view; the lobby status decides.
    EXPECT_EQ(conferenceViewKey(s), QStringLiteral("rooms"));
    s.lobbyStatus = ConferenceLobbyStatus::waiting;
    const QString waiting = conferenceViewKey(s);
    s.lobbyStatus = ConferenceLobbyStatus::admitted;
    // The key is compared with the earlier one and not with a literal, so only their equality is
    // fixed here.
    EXPECT_EQ(conferenceViewKey(s), waiting);
    s.lobbyStatus = ConferenceLobbyStatus::inCall;
    EXPECT_EQ(conferenceViewKey(s), QStringLiteral("call-c1"));
}

}  // namespace conference_rules_test
}  // namespace tarvex
