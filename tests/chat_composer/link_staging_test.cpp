// The composer's staged link: which link of the text is looked at, what is fetched (and how
// often), what a send takes along and what is attached afterwards, the switched-off setting, and
// the staged card's texts. The core's fetch is replaced: it refuses loopback addresses.

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTest>
#include <qcoro/qcorotimer.h>

#include "await_task.h"
#include "composer_core_fake.h"
#include "app/providers/app_state.h"
#include "qstring_printer.h"
#include "ui/chat/composer/chat_composer.h"
#include "ui/chat/composer/link_staging.h"
#include "ui/chat/composer/staged_link_area.h"
#include "ui/components/tarvex_pressable.h"
#include "wait_for.h"

namespace tarvex::testing {
namespace link_staging_test {

using namespace std::chrono_literals;

// Drives a LinkStager through hooks that read the fixture's members, with a fetcher that answers
// after a short delay. A link runs from detect() to a fetch and a staged preview; takeForSend()
// then empties the stage into a plan, and afterSend() uses that plan to attach a preview that was
// not ready in time. Tests look at the state between these calls, before the event loop runs, to
// catch a fetch still under way, and call settle() to let it finish. The card tests repeat the
// main paths through a real ChatComposer and its widgets.
wire::LinkPreviewRef previewOf(const QString& url, const std::string& title) {
    wire::LinkPreviewRef p{};
    p.url = url.toStdString();
    p.title = title;
    p.domain = "example.org";
    return p;
}

// Answers after `delay`; a URL without an answer fails.
struct FakeFetch {
    // Holds one entry per fetch started, failed ones included, so its size tells whether an
    // address was asked for again.
    std::vector<QString> asked;
    std::map<QString, wire::LinkPreviewRef> answers;
    std::chrono::milliseconds delay = 30ms;

    // The returned function keeps a pointer to this object, so the FakeFetch must stay where it is
    // for as long as new fetches can start.
    PreviewFetcher fetcher() {
        return [this](QString url) {
            // This lambda is a plain function, not a coroutine, so the address is recorded at the
            // moment of the call. Tests can therefore check asked right after detect(), long
            // before the answer arrives.
            asked.push_back(url);
            const auto found = answers.find(url);
            return answer(found == answers.end() ? std::nullopt : std::optional(found->second), delay);
        };
    }
    // Takes its values along: a fetch may outlive the test that started it.
    static QCoro::Task<wire::LinkPreviewRef> answer(std::optional<wire::LinkPreviewRef> preview,
                                                    std::chrono::milliseconds wait) {
        co_await QCoro::sleepFor(wait);
        // Fails after the wait rather than before it, so a refused address passes through the same
        // loading state as a good one.
        if (!preview) throw CoreError("refused");
        co_return *preview;
    }
};

struct Attached {
    QString messageId;
    std::optional<wire::LinkPreviewRef> preview;
};

class LinkStagingTest : public ::testing::Test {
  protected:
    // Builds the stager on first use and then keeps returning it. The hooks capture this and read
    // enabled and text when they are called, so a test can change either one between steps without
    // building a new stager.
    LinkStager& stager() {
        if (!_stager) {
            LinkStager::Hooks hooks;
            hooks.previewsEnabled = [this] { return enabled; };
            hooks.currentText = [this] { return text; };
            hooks.fetch = fetch.fetcher();
            hooks.attach = [this](QString id,
                                  std::optional<wire::LinkPreviewRef> preview) -> QCoro::Task<void> {
                attached.push_back({id, preview});
                co_return;
            };
            _stager = std::make_unique<LinkStager>(std::move(hooks));
        }
        return *_stager;
    }
    // Runs the event loop for three fetch delays, 90 ms with the default of 30 ms, which leaves
    // room for a fetch that starts just before the call.
    void settle() { QTest::qWait(int(fetch.delay.count()) * 3); }

    bool enabled = true;
    QString text;
    FakeFetch fetch;
    std::vector<Attached> attached;
    // Declared last so that it is destroyed first, while the members its hooks point to still
    // exist.
    std::unique_ptr<LinkStager> _stager;
};

// staged is the address expected on the stage, or none. appLink marks an address that fills
// stagedLink() and must start no fetch.
struct DetectCase {
    const char* name;
    const char* text;
    std::optional<const char*> staged;
    bool appLink;
};

TEST_F(LinkStagingTest, TheFirstLinkOfTheTextIsStagedAsItsKind) {
    const DetectCase cases[] = {
        {"web link", "look at https://a.example/page now", "https://a.example/page", false},
        {"closing parenthesis", "(see http://a.example/p)", "http://a.example/p", false},
        {"quote and bracket", "\"https://a.example/q\"]", "https://a.example/q", false},
        {"application link first", "tarvex://join?server=abc and https://b.example",
         "tarvex://join?server=abc", true},
        {"no link", "just words", std::nullopt, false},
        {"scheme alone", "https:// nothing", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh stager for each row, because a link staged by the row before would otherwise
        // still be there for the rows that expect none.
        _stager.reset();
        fetch.asked.clear();
        text = c.text;
        stager().detect();
        EXPECT_EQ(stager().stagedUrl(), c.staged ? std::optional<QString>(*c.staged) : std::nullopt);
        EXPECT_EQ(stager().stagedLink().has_value(), c.appLink);
        // Holds because the event loop has not run since detect(): the fake has no answers in this
        // test, so the fetch would fail and end the loading once its delay is over.
        EXPECT_EQ(stager().previewLoading(), c.staged && !c.appLink);
        EXPECT_EQ(fetch.asked.size(), c.staged && !c.appLink ? 1u : 0u);
    }
}

TEST_F(LinkStagingTest, AFetchedPreviewIsStagedOnceAndAFailureRemovesTheCard) {
    fetch.answers["https://a.example/"] = previewOf("https://a.example/", "A page");
    text = "https://a.example/";
    stager().detect();
    settle();
    ASSERT_TRUE(stager().stagedPreview().has_value());
    EXPECT_EQ(stager().stagedPreview()->title, "A page");
    EXPECT_FALSE(stager().previewLoading());
    // More typing behind the same first link fetches nothing again.
    text = "https://a.example/ and more words";
    stager().detect();
    EXPECT_EQ(fetch.asked.size(), 1u);

    text = "https://refused.example/";
    stager().detect();
    // The preview of the earlier link must be gone as soon as another link is detected, not when
    // the new fetch ends.
    EXPECT_FALSE(stager().stagedPreview().has_value());
    settle();
    EXPECT_FALSE(stager().stagedUrl().has_value()) << "a failed fetch keeps its card";
    // The next look tries the same address again.
    stager().detect();
    // One fetch for a.example plus two for refused.example. A failure is not remembered, whereas a
    // preview that was fetched is kept for the same link.
    EXPECT_EQ(fetch.asked.size(), 3u);
}

TEST_F(LinkStagingTest, AnOlderFetchDoesNotStageOverANewerLink) {
    fetch.answers["https://old.example/"] = previewOf("https://old.example/", "Old");
    fetch.answers["https://new.example/"] = previewOf("https://new.example/", "New");
    text = "https://old.example/";
    stager().detect();
    text = "https://new.example/";
    stager().detect();
    // Both fetches were started without a pause between them, so both have answered by the end of
    // this wait and the check sees the state after the two results.
    settle();
    ASSERT_TRUE(stager().stagedPreview().has_value());
    EXPECT_EQ(stager().stagedPreview()->title, "New");
}

TEST_F(LinkStagingTest, EditsWaitForThePauseBeforeTheLinkIsLookedAt) {
    text = "https://a.example/";
    stager().textEdited();
    // textEdited() just starts the pause; the stage stays empty and waiting() is true until the
    // pause runs out and the text is looked at.
    EXPECT_FALSE(stager().stagedUrl().has_value());
    EXPECT_TRUE(stager().waiting());
    ASSERT_TRUE(waitUntil([&] { return stager().stagedUrl().has_value(); }, 3000));
    EXPECT_EQ(fetch.asked.size(), 1u);
}

TEST_F(LinkStagingTest, SwitchedOffNothingIsLookedAtFetchedOrAttached) {
    fetch.answers["https://a.example/"] = previewOf("https://a.example/", "A");
    text = "https://a.example/";
    stager().detect();
    settle();
    // The hook reads this flag on each call, so from here on detect() leaves the stage as it is,
    // although the text now holds another link.
    enabled = false;
    text = "https://b.example/";
    stager().detect();
    // What was staged before the switch stays and still goes out with the message.
    EXPECT_EQ(stager().stagedUrl(), QString("https://a.example/"));
    const auto withStaged = stager().takeForSend(text);
    ASSERT_TRUE(withStaged.preview.has_value());
    EXPECT_FALSE(withStaged.lateUrl.has_value());

    // The stage was emptied by the send above. With previews off the text is not searched for a
    // late link either, so afterSend() has nothing to fetch and asked stays at one entry.
    const auto plan = stager().takeForSend("https://b.example/");
    EXPECT_FALSE(plan.lateUrl.has_value());
    stager().afterSend("m1", plan);
    settle();
    EXPECT_EQ(fetch.asked.size(), 1u);
    EXPECT_TRUE(attached.empty());
}

TEST_F(LinkStagingTest, AFetchedPreviewTravelsWithTheMessageAndNothingFollows) {
    fetch.answers["https://a.example/"] = previewOf("https://a.example/", "A");
    text = "https://a.example/";
    stager().detect();
    settle();
    const auto plan = stager().takeForSend(text);
    ASSERT_TRUE(plan.preview.has_value());
    EXPECT_FALSE(plan.lateUrl.has_value());
    // Taking the plan clears the stage, so the next message cannot carry the same preview.
    EXPECT_FALSE(stager().stagedUrl().has_value());
    stager().afterSend("m1", plan);
    settle();
    EXPECT_TRUE(attached.empty());
}

TEST_F(LinkStagingTest, ASendWhileLoadingAttachesThePreviewOnceItArrives) {
    fetch.answers["https://a.example/"] = previewOf("https://a.example/", "A");
    text = "https://a.example/";
    stager().detect();
    // Taken while the fetch is still running, so the plan carries the address in lateUrl and
    // fetchRunning instead of a preview. afterSend() must then wait for that fetch; starting its
    // own would bring asked to two.
    const auto plan = stager().takeForSend(text);
    EXPECT_FALSE(plan.preview.has_value());
    EXPECT_EQ(plan.lateUrl, QString("https://a.example/"));
    EXPECT_TRUE(plan.fetchRunning);
    EXPECT_FALSE(stager().stagedUrl().has_value()) << "the card stays after the send";
    stager().afterSend("m1", plan);
    settle();
    EXPECT_EQ(fetch.asked.size(), 1u) << "the running fetch serves the message";
    ASSERT_EQ(attached.size(), 1u);
    EXPECT_EQ(attached[0].messageId, "m1");
    EXPECT_EQ(attached[0].preview->title, "A");
    EXPECT_FALSE(stager().stagedUrl().has_value()) << "a late preview is not staged again";
}

TEST_F(LinkStagingTest, ASendBeforeThePauseOrAfterRemovalFetchesAndAttachesLate) {
    fetch.answers["https://a.example/"] = previewOf("https://a.example/", "A");
    // Sent before the pause: nothing staged yet.
    const auto early = stager().takeForSend("first https://a.example/ then https://b.example/");
    EXPECT_EQ(early.lateUrl, QString("https://a.example/"));
    stager().afterSend("m1", early);
    settle();
    ASSERT_EQ(attached.size(), 1u);
    EXPECT_EQ(attached[0].messageId, "m1");

    // Removed card: the message goes without a preview, which follows it.
    text = "https://a.example/";
    stager().detect();
    settle();
    // Dismissing removes the fetched preview from the stage but not the link from the text, so the
    // send finds the link again and its preview is attached to m2 afterwards.
    stager().dismissPreview();
    const auto removed = stager().takeForSend(text);
    EXPECT_FALSE(removed.preview.has_value());
    stager().afterSend("m2", removed);
    settle();
    ASSERT_EQ(attached.size(), 2u);
    EXPECT_EQ(attached[1].messageId, "m2");
}

TEST_F(LinkStagingTest, AFailedLateFetchAttachesNothingAndApplicationLinksGetNoLatePreview) {
    const auto refused = stager().takeForSend("https://refused.example/");
    stager().afterSend("m1", refused);
    settle();
    EXPECT_TRUE(attached.empty());
    EXPECT_FALSE(stager().latePreview().pending().has_value()) << "the waiting pair is dropped";
    // The web link behind the application link is not used as a substitute: the first link alone
    // decides whether there is a late preview.
    EXPECT_FALSE(stager().takeForSend("tarvex://join?server=abc https://a.example/").lateUrl.has_value());
}

TEST_F(LinkStagingTest, ASecondLateSendReplacesTheFirstsPair) {
    fetch.answers["https://a.example/"] = previewOf("https://a.example/", "A");
    text = "https://a.example/";
    stager().detect();
    const auto first = stager().takeForSend(text);
    stager().afterSend("m1", first);
    // The first send has emptied the stage, so this plan is made from the text alone, while the
    // fetch for m1 is still under way.
    const auto second = stager().takeForSend(text);
    stager().afterSend("m2", second);
    settle();
    // Both fetches complete; the pair was for the later message and is claimed once.
    ASSERT_EQ(attached.size(), 1u);
    EXPECT_EQ(attached[0].messageId, "m2");
}

// The composer's card above the input, with the fetch replaced.
class StagedCardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        core = &FakeCoreApi::install<ComposerCoreFake>();
        composer = new ChatComposer(app, ComposerTarget::direct("peer-a"), &window);
        // Has to come before any text is staged, or the composer would use its own fetcher for the
        // address.
        composer->linkStager().setFetcher(fetch.fetcher());
        composer->resize(600, 200);
        window.resize(600, 300);
        // The composer was created as a child before this call, so showing the window shows it too
        // and the visibility checks on the link area mean something.
        window.show();
    }
    // Calls detect() directly, so a test need not sit out the pause that follows an edit.
    void stage(const QString& text) {
        composer->editor()->setPlainText(text);
        composer->linkStager().detect();
    }
    const StagedLinkCard::Content& card() { return composer->linkArea()->card()->content(); }

    ComposerCoreFake* core = nullptr;
    AppState app;
    // Declared after app, so it is destroyed first and takes its child composer along while app is
    // still alive.
    QWidget window;
    ChatComposer* composer = nullptr;
    FakeFetch fetch;
};

TEST_F(StagedCardTest, TheCardLoadsShowsThePreviewAndItsRemoveButtonDropsIt) {
    auto preview = previewOf("https://a.example/", "");
    preview.siteName = "example.org";  // the byline equals the site: shown once
    preview.thumbnailBase64 = "not base64 !!";
    fetch.answers["https://a.example/"] = preview;
    stage("https://a.example/");
    ASSERT_TRUE(composer->linkArea()->isVisible());
    EXPECT_EQ(card().title, QString::fromUtf8("Loading preview…"));
    EXPECT_EQ(card().subtitle, "https://a.example/");
    EXPECT_TRUE(card().loading);
    ASSERT_TRUE(waitUntil([&] { return !card().loading; }));
    // Title and subtitle both read example.org, the text that siteName and domain share in this
    // preview.
    EXPECT_EQ(card().title, "example.org");
    EXPECT_EQ(card().subtitle, "example.org");
    EXPECT_EQ(card().leading, StagedLinkCard::Leading::placeholder) << "bad base64 shows the placeholder";
    EXPECT_EQ(composer->linkArea()->card()->removeButton()->accessibleName(), "Remove link preview");

    QTest::mouseClick(composer->linkArea()->card()->removeButton(), Qt::LeftButton);
    EXPECT_FALSE(composer->linkArea()->isVisible());
    // The link is still in the editor when Return sends it, so this shows that the removal holds
    // for the message itself and not just for the card.
    QTest::keyClick(composer->editor(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return core->sent.size() == 1; }));
    EXPECT_FALSE(core->sent[0].linkPreview.has_value()) << "a removed preview went out";
}

TEST_F(StagedCardTest, AStagedPreviewGoesOutWithTheSentMessage) {
    fetch.answers["https://a.example/"] = previewOf("https://a.example/", "A page");
    stage("read https://a.example/");
    ASSERT_TRUE(waitUntil([&] { return composer->linkStager().stagedPreview().has_value(); }));
    EXPECT_EQ(card().title, "A page");
    QTest::keyClick(composer->editor(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return core->sent.size() == 1; }));
    ASSERT_TRUE(core->sent[0].linkPreview.has_value());
    EXPECT_EQ(core->sent[0].linkPreview->title, "A page");
    EXPECT_FALSE(composer->linkArea()->isVisible());
    // The preview must also be on the sender's own copy of the message in the chat state, not just
    // in what went to the core.
    ASSERT_EQ(app.chatProvider().state().messages("peer-a").size(), 1u);
    EXPECT_TRUE(app.chatProvider().state().messages("peer-a")[0].linkPreview.has_value());
}

TEST_F(StagedCardTest, AnApplicationLinkStagesItsOwnCard) {
    stage("come to tarvex://conference/room-7");
    ASSERT_TRUE(composer->linkArea()->isVisible());
    EXPECT_EQ(card().leading, StagedLinkCard::Leading::linkIcon);
    EXPECT_EQ(card().title, "Conference Invite");
    // The last part of the link, room-7, becomes the meeting name. The card is built from the
    // address alone, so no fetch is started.
    EXPECT_EQ(card().subtitle, "Meeting: room-7");
    EXPECT_TRUE(fetch.asked.empty());
    QTest::mouseClick(composer->linkArea()->card()->removeButton(), Qt::LeftButton);
    EXPECT_FALSE(composer->linkStager().stagedUrl().has_value());
}

}  // namespace link_staging_test
}  // namespace tarvex::testing
