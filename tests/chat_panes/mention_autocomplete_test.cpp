// Mention suggestions: where a mention starts, which members a query offers and in what order,
// what taking one writes into the composer, and the names channel bubbles draw as chips.

#include <gtest/gtest.h>

#include "app/providers/people/profile_provider.h"
#include "app/providers/servers/member_names.h"
#include "qstring_printer.h"
#include "ui/chat/composer_controller.h"
#include "ui/chat/panes/mention_autocomplete.h"

namespace tarvex {
namespace mention_autocomplete_test {

// Checks the mention rules by calling their functions directly, with no window or core. This
// helper and the next build the member records and profiles, and leave out a nickname unless one
// is given. The cases follow a mention's path: the sign is found before the caret, the query picks
// candidates, and the taken name is written back into the text.
wire::MemberFfi member(std::string peerId, std::string nickname = {}) {
    wire::MemberFfi m;
    m.peerId = std::move(peerId);
    m.role = "member";
    m.nickname = std::move(nickname);
    return m;
}

wire::UserProfile profile(std::string peerId, std::string name) {
    wire::UserProfile p;
    p.peerId = std::move(peerId);
    p.displayName = std::move(name);
    return p;
}

TEST(MentionTrigger, StartsAtAnAtThatOpensAWord) {
    struct Case {
        const char* text;
        int caret;
        int start;
    };
    // The sign must open a word and no space may stand between it and the caret. "hi @an" with the
    // caret at 6 gives 3, while "mail@host" and the second sign of "@@" follow another character
    // and give -1.
    const Case cases[] = {
        {"@", 1, 0},    {"hi @an", 6, 3},   {"line\n@an", 8, 5}, {"mail@host", 9, -1}, {"@an na", 6, -1},
        {"@an", 0, -1}, {"no sign", 7, -1}, {"@an", 2, 0},       {"@@", 2, -1},        {"x @", 3, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(mentionTriggerIndex(c.text, c.caret), c.start) << c.text;
}

TEST(MentionCandidates, EveryoneFirstThenMembersInOrderByNameNicknameOrProfileName) {
    // p4 has neither a nickname nor a profile, so its label falls back to the peer id.
    const MemberList members({member("p1"), member("p2", "Evie"), member("p3"), member("p4")});
    const std::map<std::string, wire::UserProfile> profiles{
        {"p1", profile("p1", "Anna Lee")}, {"p2", profile("p2", "Margaret")}, {"p3", profile("p3", "eve")}};
    const std::map<QString, QString> nicknames{{"p2", "Evie"}};
    const auto labels = [&](const QString& query) {
        QStringList out;
        for (const auto& c : mentionCandidatesFor(query, members, profiles, nicknames)) out << c.label;
        return out;
    };
    // An empty query keeps the member list's own order, not an alphabetical one.
    EXPECT_EQ(labels(""), (QStringList{"everyone", "Anna Lee", "Evie", "eve", "p4"}));
    // The everyone entry is filtered like the others: it stays for "ev" and is gone for "marg" and
    // "zz".
    EXPECT_EQ(labels("ev"), (QStringList{"everyone", "Evie", "eve"}));
    // The profile name behind a nickname counts, and shows as the caption.
    const auto byProfile = mentionCandidatesFor("marg", members, profiles, nicknames);
    ASSERT_EQ(byProfile.size(), 1);
    EXPECT_EQ(byProfile[0].label, "Evie");
    EXPECT_EQ(byProfile[0].caption, "Margaret");
    EXPECT_EQ(byProfile[0].peerId, "p2");
    EXPECT_EQ(labels("zz"), QStringList{});
    // A list still loading offers only the everyone entry.
    EXPECT_EQ(mentionCandidatesFor("", MemberList{}, profiles, {}).size(), 1);
    EXPECT_EQ(mentionCandidatesFor("", MemberList{}, profiles, {})[0].caption, "Notify all members");
}

TEST(MentionAccept, ReplacesFromTheSignToTheCaretWithTheNameAndASpace) {
    // The sign at 4 up to the caret at 7 is replaced by "@Anna Lee ", ten characters, so the caret
    // lands at 14. The space that already stood before "now" stays, which makes two.
    const auto taken = acceptedMention({"say @an now", 7, 7}, 4, "Anna Lee");
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->text, "say @Anna Lee  now");
    EXPECT_EQ(taken->selectionStart, 14);
    EXPECT_EQ(taken->selectionEnd, 14);
    // The caret moved on past the query: all of it up to the caret goes.
    EXPECT_EQ(acceptedMention({"@an na", 6, 6}, 0, "Anna")->text, "@Anna ");
    EXPECT_FALSE(acceptedMention({"@an", 0, 0}, 1, "Anna")) << "a caret before the sign takes nothing";
}

TEST(MemberMentionNames, NicknameOrNameThenTheRecordAndProfileNamesWithoutRepeats) {
    wire::MemberFfi anna = member("p1", "Annie");
    anna.displayName = "Anna";
    const MemberList members({anna, member("p2")});
    const std::map<std::string, wire::UserProfile> profiles{{"p1", profile("p1", "Anna Lee")},
                                                            {"p2", profile("p2", "Bo")}};
    // Annie's three names come in order of precedence. p2 has no nickname, so its profile name
    // stands for it and is listed once.
    EXPECT_EQ(serverMemberNamesOf(AsyncValue<MemberList>::data(members), profiles),
              (QStringList{"Annie", "Anna", "Anna Lee", "Bo"}));
    // A list still loading gives no value at all, which differs from a loaded list without names.
    EXPECT_FALSE(serverMemberNamesOf(AsyncValue<MemberList>::loading(), profiles));
}

}  // namespace mention_autocomplete_test
}  // namespace tarvex
