/*
 * Pins the pure rules behind link cards: which link is found in a text, which texts and layout a
 * card gets, and what may open in the browser. Web page cards are driven by a preview record,
 * application link cards by a parsed link plus a set of facts about what the user already has.
 * Staged cards and message cards are checked side by side, because the same link reads differently
 * in the two places.
 */
#include <gtest/gtest.h>

#include "qstring_printer.h"
#include "ui/chat/text/link_card_rules.h"

namespace tarvex {
namespace link_card_rules_test {

// The parameter names do not match the fields they fill: site goes to domain, and byline goes to
// siteName. In the tables below the second argument is therefore the domain.
wire::LinkPreviewRef preview(std::string title, std::string site, std::string byline) {
    wire::LinkPreviewRef p{};
    p.url = "https://a.example/";
    p.title = std::move(title);
    p.domain = std::move(site);
    p.siteName = std::move(byline);
    return p;
}

TEST(LinkCardRules, FirstLinkStopsAtClosingMarksAndSkipsBareSchemes) {
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {"(https://a.example/x)", QString("https://a.example/x")},
        {"<http://a.example/y>", QString("http://a.example/y")},
        {"x tarvex://share/abc} y", QString("tarvex://share/abc")},
        {"https:// then https://b.example", QString("https://b.example")},
        {"ftp://a.example", std::nullopt},
        {"HTTPS://upper.example", std::nullopt},
    };
    for (const auto& [text, url] : cases) EXPECT_EQ(firstLinkIn(text), url) << text;
}

// The order of calls matters. A claim before any set finds nothing, the second set replaces "m1"
// for the same address, and a successful claim uses the entry up, so repeating it gives nothing.
TEST(LinkCardRules, TheAttacherHandsTheIdToOneMatchingClaim) {
    LatePreviewAttacher late;
    EXPECT_EQ(late.claim("https://a/"), std::nullopt);
    late.set("m1", "https://a/");
    EXPECT_EQ(late.claim("https://b/"), std::nullopt);
    late.set("m2", "https://a/");
    EXPECT_EQ(late.claim("https://a/"), QString("m2"));
    EXPECT_EQ(late.claim("https://a/"), std::nullopt);
}

TEST(LinkCardRules, StagedCardTexts) {
    const QString url = "https://a.example/";
    EXPECT_EQ(stagedPreviewTitle(url, std::nullopt, false), url);
    EXPECT_EQ(stagedPreviewSubtitle(url, std::nullopt), url);
    // Only the last argument differs from the first check: with no preview yet, it chooses between
    // the bare address and the loading text.
    EXPECT_EQ(stagedPreviewTitle(url, std::nullopt, true), QString::fromUtf8("Loading preview…"));
    struct Case {
        wire::LinkPreviewRef preview;
        const char* title;
        const char* subtitle;
    };
    // The title falls back from title to siteName to domain to the address. The subtitle joins
    // siteName and domain, leaves out an empty part and names equal ones once: "site.org" for both
    // gives a single "site.org". With both empty it shows the address.
    const Case cases[] = {
        {preview("Title", "site.org", ""), "Title", "site.org"},
        {preview("", "site.org", ""), "site.org", "site.org"},
        {preview("", "site.org", "Byline"), "Byline", "Byline · site.org"},
        {preview("T", "site.org", "site.org"), "T", "site.org"},
        {preview("T", "", "Byline"), "T", "Byline"},
        {preview("", "", ""), "https://a.example/", "https://a.example/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stagedPreviewTitle(url, c.preview, false), QString::fromUtf8(c.title));
        EXPECT_EQ(stagedPreviewSubtitle(url, c.preview), QString::fromUtf8(c.subtitle));
    }
}

TEST(LinkCardRules, MessageCardLayoutRules) {
    // The ratio is width over height, held between limits: 4000/1000 is 4 and becomes 2.4,
    // 100/1000 is 0.1 and becomes 0.6. A missing or zero width falls back to 16:9, which also
    // avoids a meaningless ratio.
    EXPECT_DOUBLE_EQ(previewImageRatio(4000, 1000), 2.4);
    EXPECT_DOUBLE_EQ(previewImageRatio(100, 1000), 0.6);
    EXPECT_DOUBLE_EQ(previewImageRatio(std::nullopt, 10), 16.0 / 9.0);
    EXPECT_DOUBLE_EQ(previewImageRatio(0, 10), 16.0 / 9.0);
    auto p = preview("Title", "site", "");
    p.headline = "Headline";
    EXPECT_EQ(previewCardTitle(p), "Title") << "the compact layout keeps the title";
    p.cardStyle = "large";
    EXPECT_EQ(previewCardTitle(p), "Headline");
    // The style is compared with its case, so "Large" counts as compact.
    p.cardStyle = "Large";
    EXPECT_FALSE(isLargePreview(p));
}

TEST(LinkCardRules, OnlyWebPagesOpenInTheBrowser) {
    for (const char* url : {"https://a.example/x", "http://a.example"})
        EXPECT_TRUE(opensInBrowser(url)) << url;
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "tarvex://join?server=a", "https://",
                            "relative/path", "smb://host/share"})
        EXPECT_FALSE(opensInBrowser(url)) << url;
}

TEST(LinkCardRules, ApplicationLinkCardTexts) {
    const TarvexLink invite{TarvexLinkType::serverInvite, "tarvex://join?server=s1", "s1"};
    LinkCardFacts joined;
    // The numbers are members, then channels. One of each checks the singular forms; the later 2
    // and 0 check that zero takes the plural.
    joined.joinedServer = LinkCardFacts::Server{"Lantern", 1, 1};
    EXPECT_EQ(messageLinkCardText(invite, joined).subtitle, "1 member  ·  1 channel");
    EXPECT_EQ(messageLinkCardText(invite, joined).badge, "Joined");
    EXPECT_EQ(messageLinkCardText(invite, joined).action, LinkCardAction::none);
    joined.joinedServer = LinkCardFacts::Server{"Lantern", 2, 0};
    EXPECT_EQ(messageLinkCardText(invite, joined).subtitle, "2 members  ·  0 channels");
    // Changes the server in place, so the staged text sees one member. It puts "Already joined"
    // where the message card has the channel count.
    joined.joinedServer->members = 1;
    EXPECT_EQ(stagedLinkCardText(invite, joined).subtitle, "1 member  ·  Already joined");
    EXPECT_EQ(stagedLinkCardText(invite, joined).tone, LinkCardTone::success);

    // With empty facts the server counts as not joined: the message card shows the raw id in
    // monospace and offers a button, while the staged card explains in words.
    const LinkCardText fresh = messageLinkCardText(invite, {});
    EXPECT_EQ(fresh.title, "Server Invite");
    EXPECT_EQ(fresh.subtitle, "s1");
    EXPECT_TRUE(fresh.monoSubtitle);
    EXPECT_EQ(fresh.button, "Join");
    EXPECT_EQ(stagedLinkCardText(invite, {}).subtitle, "You haven't joined this server");

    const TarvexLink share{TarvexLinkType::share, "tarvex://share/abc", "abc"};
    LinkCardFacts own;
    // The size is in bytes and is shown in units of 1024, so 2048 reads "2.0 KB"; the 3 is the
    // number of chunks.
    own.ownShare = LinkCardFacts::Share{"film.mkv", 2048, 3};
    EXPECT_EQ(messageLinkCardText(share, own).title, "film.mkv");
    EXPECT_EQ(messageLinkCardText(share, own).badge, "In shares");
    EXPECT_EQ(messageLinkCardText(share, own).action, LinkCardAction::open);
    EXPECT_EQ(stagedLinkCardText(share, own).subtitle, "2.0 KB  ·  3 chunks  ·  In your shares");
    EXPECT_EQ(messageLinkCardText(share, {}).subtitle, "Click to download");
    LinkCardFacts broken;
    // An invalid link overrides the usual share texts, whatever id the link carries.
    broken.valid = false;
    EXPECT_EQ(stagedLinkCardText(share, broken).title, "Invalid Share Link");
    EXPECT_EQ(stagedLinkCardText(share, broken).tone, LinkCardTone::danger);

    // The address is only "u" here, so the shown "r1" and "s9" must come from the link's id.
    EXPECT_EQ(stagedLinkCardText({TarvexLinkType::roomInvite, "u", "r1"}, {}).subtitle, "Room: r1");
    EXPECT_EQ(stagedLinkCardText({TarvexLinkType::recovery, "u", "s9"}, {}).subtitle, "Server: s9");
    EXPECT_EQ(messageLinkCardText({TarvexLinkType::recovery, "u", "s9"}, {}).title, "Recovery Pool Invite");
}

TEST(LinkCardRules, TheCheapLookMaySayYesWhereNoLinkIs) {
    EXPECT_TRUE(mightContainTarvexLinks("see tarvex://"));
    // The host is passed with its size, so the conversion does not depend on a terminating zero.
    EXPECT_TRUE(mightContainTarvexLinks(QStringLiteral("visit ") +
                                        QString::fromLatin1(kWebInviteHost.data(), kWebInviteHost.size()) +
                                        "/join now"));
    EXPECT_TRUE(extractTarvexLinks("see tarvex://").isEmpty());
    EXPECT_FALSE(mightContainTarvexLinks("https://elsewhere.example/join"));
}

}  // namespace link_card_rules_test
}  // namespace tarvex
