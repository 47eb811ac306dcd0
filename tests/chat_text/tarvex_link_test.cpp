#include <gtest/gtest.h>

#include "qstring_printer.h"
#include "ui/chat/text/tarvex_link.h"

namespace tarvex {
namespace tarvex_link_test {

// Only the pointer is handed over, so the length of the host comes from its terminating null.
const QString kWeb = QStringLiteral("https://") + QString::fromLatin1(kWebInviteHost.data()) + "/join";

TEST(TarvexLinkTest, Classification) {
    using T = TarvexLinkType;
    struct Case {
        QString text;
        std::optional<TarvexLink> link;
    };
    // 129 characters are too many for a server id and for a conference id alike.
    const QString longId(129, u'a');
    // An empty server gives way to the room, and so does a malformed one: with bad,id the result
    // is r1 and the rebuilt url no longer mentions the server. If query and fragment both name a
    // server, the fragment wins, f1 over q1. Native addresses keep their url as typed, even in
    // capitals.
    const Case kCases[] = {
        {"tarvex://share/", std::nullopt},
        {"tarvex://share/x", TarvexLink{T::share, "tarvex://share/x", "x"}},
        {"tarvex://share/a/b", TarvexLink{T::share, "tarvex://share/a/b", "a/b"}},
        {"tarvex://join?server=s1&room=r1",
         TarvexLink{T::serverInvite, "tarvex://join?server=s1&room=r1", "s1"}},
        {"tarvex://join?server=&room=r1", TarvexLink{T::roomInvite, "tarvex://join?server=&room=r1", "r1"}},
        {"tarvex://join", std::nullopt},
        // Ids are shown in the join question: only the invite id's shape is taken.
        {"tarvex://join?server=s1%0AYour%20account%20is%20closed", std::nullopt},
        {"tarvex://join?server=%E2%80%AEs1", std::nullopt},
        {"tarvex://join?server=" + longId, std::nullopt},
        {"tarvex://join?room=r%201", std::nullopt},
        {"tarvex://recovery?server=s%0A1&token=t", std::nullopt},
        {"tarvex://conference/abc-1", TarvexLink{T::conference, "tarvex://conference/abc-1", "abc-1"}},
        {"tarvex://conference/a.b", std::nullopt},
        {"tarvex://conference/" + longId, std::nullopt},
        {"tarvex://recovery?server=s1", std::nullopt},
        {"tarvex://recovery?server=s1&token=", std::nullopt},
        {"tarvex://recovery?server=s1&token=t",
         TarvexLink{T::recovery, "tarvex://recovery?server=s1&token=t", "s1"}},
        {"TARVEX://share/x", TarvexLink{T::share, "TARVEX://share/x", "x"}},
        {"tarvex://other/x", std::nullopt},
        {kWeb + "?server=s1", TarvexLink{T::serverInvite, "tarvex://join?server=s1", "s1"}},
        {kWeb + "?server=q1#server=f1", TarvexLink{T::serverInvite, "tarvex://join?server=f1", "f1"}},
        {kWeb + "#server=bad,id&room=r1", TarvexLink{T::roomInvite, "tarvex://join?room=r1", "r1"}},
        {kWeb + "#conf=c1", TarvexLink{T::conference, "tarvex://conference/c1", "c1"}},
        {kWeb + "/?server=s1", std::nullopt},
        {"https://elsewhere.example/join?server=s1", std::nullopt},
        {"not a link", std::nullopt},
    };
    for (const auto& c : kCases) EXPECT_EQ(classifyTarvexLink(c.text), c.link) << c.text.toStdString();
}

TEST(TarvexLinkTest, ExtractionKeepsFirstOccurrenceOfEachUrl) {
    struct Case {
        QString text;
        QStringList urls;
    };
    const Case kCases[] = {
        {"join tarvex://join?server=s1 or " + kWeb + "#server=s1", {"tarvex://join?server=s1"}},
        {"tarvex://join?server=s1&x=1 and " + kWeb + "#server=s1",
         {"tarvex://join?server=s1&x=1", "tarvex://join?server=s1"}},
        {"see " + kWeb + "#server=s1, thanks", {}},
        {"see tarvex://join?server=s1, thanks", {}},
        {"TARVEX://share/x", {}},
        {"(tarvex://share/x)", {"tarvex://share/x"}},
    };
    for (const auto& c : kCases) {
        QStringList urls;
        for (const auto& link : extractTarvexLinks(c.text)) urls << link.url;
        EXPECT_EQ(urls, c.urls) << c.text.toStdString();
    }
}

TEST(TarvexLinkTest, WebInviteAddresses) {
    EXPECT_EQ(webServerInviteLink("s1"), kWeb + "#server=s1");
    EXPECT_EQ(classifyTarvexLink(webServerInviteLink("s1"))->url, "tarvex://join?server=s1");
    EXPECT_EQ(webConferenceInviteLink("c1"), kWeb + "#conf=c1");
}

}  // namespace tarvex_link_test
}  // namespace tarvex
