// The editor of the user's own showcase: the rows' labels, moves and the media a save sends, and
// the dialog driven as a user drives it against a core served from memory.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <chrono>
#include <memory>
#include <qcoro/qcorotimer.h>

#include "await_task.h"
#include "app/providers/app_state.h"
#include "fake_core_api.h"
#include "open_dialog_widget.h"
#include "qstring_printer.h"
#include "shell/people/game_picker.h"
#include "shell/people/showcase_block_editors.h"
#include "shell/people/showcase_editor_dialog.h"
#include "theme/tarvex_theme.h"
#include "ui/components/image_file_picker.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"
#include "wait_for.h"

namespace tarvex {
namespace showcase_editor_test {

using testing::waitUntil;

// publish() uses this id twice, for the stored profile and for the identity, so that the profile
// counts as the user's own. If the two differed, the editor would not be looking at the board a
// test published.
constexpr char kMe[] = "12D3KooWShowcaseEditor";

// Goes through the real parser, so a kind the code does not know, such as "hologram", becomes a
// block the same way it would from a stored board. "t" is the kind and "d" its data.
ShowcaseBlock block(const char* json) {
    return ShowcaseBlock::fromJson(OrderedJson::parse(json));
}

// Skips the parser: the kind and data are set directly and the optional third member stays empty.
// Use it for known kinds; a block of an unknown kind has to come from block().
ShowcaseBlock blockOf(ShowcaseBlockType type, OrderedJson data) {
    return {type, std::move(data), std::nullopt};
}

// Copies the text one char to one byte, without a terminator, so sizes and contents can be
// compared directly.
wire::Bytes bytes(const std::string& text) {
    return wire::Bytes(std::vector<std::uint8_t>(text.begin(), text.end()));
}

// The cases pin the order of fallbacks. A text block is labelled by its title, then its body, then
// a fixed name; the other known kinds add a name or caption to their prefix, and a shelf without a
// label or games still gets a name and a count of 0.
TEST(ShowcaseEditorRules, EachKindLabelsItsRow) {
    struct Case {
        const char* json;
        const char* label;
    };
    const Case kCases[] = {
        {R"({"t":"text","d":{"title":"Hi","body":"there"}})", "Hi"},
        {R"({"t":"text","d":{"body":"only body"}})", "only body"},
        {R"({"t":"text","d":{}})", "Text block"},
        {R"({"t":"now_playing","d":{"name":"Drift"}})", "Now Playing: Drift"},
        {R"({"t":"favorite_game","d":{"name":"Orbit"}})", "Favorite: Orbit"},
        {R"({"t":"game_shelf","d":{"label":"Backlog","games":[{"name":"A"},{"name":"B"}]}})",
         "Backlog (2 games)"},
        {R"({"t":"game_shelf","d":{}})", "Game Shelf (0 games)"},
        {R"({"t":"artwork","d":{"image":"h","caption":"Mine"}})", "Artwork: Mine"},
        {R"({"t":"artwork","d":{"image":"h"}})", "Artwork"},
        {R"({"t":"artwork","d":{"caption":7}})", "Artwork"},  // a wrong type reads as missing
        {R"({"t":"hologram","d":{}})", "Block from a newer version"},
    };
    // The JSON is printed on a failure, since all the cases share this one line.
    for (const Case& c : kCases) EXPECT_EQ(showcaseBlockLabel(block(c.json)), QString(c.label)) << c.json;
}

// The target index counts in the list after the block has been taken out. Moving 0 to 2 in a, b, c
// leaves b, c and inserts at 2, giving b, c, a. Moving 0 to 1 gives b, a, c; were the index
// counted before the removal, that move would change nothing.
TEST(ShowcaseEditorRules, AMoveTakesTheBlockOutAndPutsItAtItsNewIndex) {
    struct Case {
        int from, to;
        std::vector<std::string> order;
    };
    const Case kCases[] = {
        {0, 2, {"b", "c", "a"}},
        {2, 0, {"c", "a", "b"}},
        {0, 1, {"b", "a", "c"}},
        {1, 1, {"a", "b", "c"}},
    };
    for (const Case& c : kCases) {
        std::vector<ShowcaseBlock> blocks;
        for (const char* body : {"a", "b", "c"})
            blocks.push_back({ShowcaseBlockType::text, OrderedJson{{"body", body}}, std::nullopt});
        std::vector<std::string> order;
        // The body serves as the block's identity here, so the resulting order can be compared as
        // plain strings.
        for (const ShowcaseBlock& b : movedShowcaseBlock(blocks, c.from, c.to)) order.push_back(b.textBody());
        EXPECT_EQ(order, c.order) << c.from << " to " << c.to;
    }
}

// What a save sends is the overlap of two sets: hashes the board refers to, directly or through a
// details document, and hashes the stash holds. "gone" and "unused-logo" are stored but not
// referred to, "missing" is referred to but not stored, and all three are left out without an
// error.
TEST(ShowcaseEditorRules, ASaveSendsReferencedMediaAndTheLogosTheirDetailsName) {
    ShowcaseAssetStash stash;
    stash.put("gone", bytes("removed artwork"));
    // Logos are reached through this document alone: no block on the board names "logo", so the
    // stash has to read the details to find it. The second company has no logo and must not upset
    // that.
    stash.put("details", bytes(R"({"companies":[{"name":"Co","logo":"logo"},{"name":"Other"}]})"));
    stash.put("logo", bytes("logo bytes"));
    stash.put("unused-logo", bytes("x"));
    stash.put("art", bytes("old"));
    stash.putIfAbsent("art", bytes("stored later"));  // what the user added wins
    stash.put("cover", bytes("first"));
    stash.put("cover", bytes("second"));  // a newer copy replaces, keeping its place
    ShowcaseBoard board;
    board.left = {block(
        R"({"t":"favorite_game","d":{"name":"G","cover":"cover","details":"details","art":"missing"}})")};
    board.right = {block(R"({"t":"artwork","d":{"image":"art"}})")};
    std::vector<std::string> sent;
    std::vector<std::string> contents;
    for (const wire::ShowcaseAsset& asset : stash.assetsFor(board)) {
        sent.push_back(asset.hash);
        contents.emplace_back(asset.bytes.items().begin(), asset.bytes.items().end());
    }
    // The order is that in which the stash first received the hashes, not the board's, where the
    // cover comes before the details. "cover" was put twice and still appears once, in its first
    // place. The two checks below rely on this order: index 2 is "art" and index 3 is "cover".
    EXPECT_EQ(sent, (std::vector<std::string>{"details", "logo", "art", "cover"}));
    EXPECT_EQ(contents[2], "old");
    EXPECT_EQ(contents[3], "second");
}

// Answers the editor's calls from memory. Replies are coroutines, so a failure thrown inside one
// reaches the caller when it awaits the reply, as a remote failure would, and the sleeps let a
// test observe the states in between. The public fields steer the replies or record what was
// asked, and a test sets them before the step that triggers the call.
class EditorCore : public testing::FakeCoreApi {
  public:
    std::vector<wire::UserProfile> profiles;
    // Overwritten by every update call, also one that is then refused, so read it together with
    // the count below.
    std::optional<wire::ops::UpdateProfile::Args> lastUpdate;
    // Counts calls, not successes: a refused update raises it too.
    int updates = 0;
    bool failUpdate = false;
    // When set, processing a picture fails with exactly this text; when empty, it succeeds at once
    // and the hold flag has no effect.
    std::optional<std::string> artworkError;
    // A refused picture is answered only once the test lets it, so the test sees the editor while
    // it waits however slowly the machine runs.
    std::shared_ptr<bool> holdArtwork = std::make_shared<bool>(false);

    ApiResult<wire::ops::GetAllProfilesLight> coreApiStorageGetAllProfilesLight(
        wire::ops::GetAllProfilesLight::Args) override {
        // The lambda captures nothing and takes its data as a parameter, because a coroutine keeps
        // its parameters in its own frame. Captures would live in the temporary lambda, which is
        // gone once this statement ends, while the coroutine may still be running. The other
        // replies follow the same pattern.
        return [](std::vector<wire::UserProfile> p) -> QCoro::Task<wire::List<wire::UserProfile>> {
            co_return wire::List<wire::UserProfile>(std::move(p));
        }(profiles);
    }
    // Reading the stored media fails in every test here, so each dialog test also checks that the
    // editor opens and saves without them.
    ApiResult<wire::ops::GetShowcaseAssets> coreApiShowcaseGetShowcaseAssets(
        wire::ops::GetShowcaseAssets::Args) override {
        return []() -> QCoro::Task<wire::List<wire::ShowcaseAsset>> {
            throw std::runtime_error("the stored media cannot be read");
            // Not reached, but its presence makes the lambda a coroutine. Without it the exception
            // would leave the call itself instead of travelling in the task.
            co_return {};
        }();
    }
    ApiResult<wire::ops::ProcessShowcaseArtwork> coreApiShowcaseProcessShowcaseArtwork(
        wire::ops::ProcessShowcaseArtwork::Args a) override {
        // The flag is passed as a shared pointer, so the waiting coroutine sees the test change it
        // and the flag stays alive for as long as the coroutine polls it.
        return [](std::shared_ptr<bool> hold, wire::Bytes image,
                  std::optional<std::string> error) -> QCoro::Task<wire::ShowcaseAsset> {
            if (error) {
                while (*hold) co_await QCoro::sleepFor(std::chrono::milliseconds(10));
                throw std::runtime_error(*error);
            }
            wire::ShowcaseAsset asset;
            // The hash comes from the size, so a test can predict it: the seven bytes of "PNGDATA"
            // give "art-7". Two pictures of equal length therefore share a hash.
            asset.hash = "art-" + std::to_string(image.size());
            asset.bytes = image;
            co_return asset;
        }(holdArtwork, a.image, artworkError);
    }
    // The game catalogue: hits by query, and one game with details whose first logo cannot be had.
    std::vector<std::string> searches;
    // Read when the details are requested, so set it before a game is picked. It stretches a bake
    // long enough for a test to see the editor waiting on it.
    int detailsDelayMs = 0;
    ApiResult<wire::ops::ShowcaseGameSearch> coreApiShowcaseShowcaseGameSearch(
        wire::ops::ShowcaseGameSearch::Args a) override {
        // Recorded at the call, before the reply is awaited, so searches that fail or find nothing
        // are counted as well.
        searches.push_back(a.query);
        return [](std::string query) -> QCoro::Task<wire::List<wire::GameSearchResult>> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(30));
            // The query picks the outcome: exactly "fail" throws, anything containing "zzz" finds
            // nothing, so "  zzz " and "zzzz" both do, and any other text gives the same two
            // games.
            if (query == "fail") throw std::runtime_error("the catalogue cannot be reached");
            if (query.find("zzz") != std::string::npos) co_return wire::List<wire::GameSearchResult>{};
            wire::GameSearchResult first{1, "Star Harbour", 2019u, std::string("Remaster"),
                                         std::string("cover-1")};
            // The second hit has no year, tag or cover, so the results also have to cope with a
            // game that carries just a name.
            wire::GameSearchResult second{2, "Starfall", std::nullopt, std::nullopt, std::nullopt};
            co_return wire::List<wire::GameSearchResult>{first, second};
        }(a.query);
    }
    // Shared by the cover and key art replies. An address containing "bad" fails, which is how one
    // logo in the details below cannot be had while the other can. The parameter is taken by value
    // so that it outlives the sleep.
    static QCoro::Task<wire::ShowcaseAsset> fetched(std::string url) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        if (url.find("bad") != std::string::npos) throw std::runtime_error("answered 404");
        wire::ShowcaseAsset asset;
        // Keeps the address inside the hash, so a check on a hash also tells which picture was
        // asked for.
        asset.hash = "h:" + url;
        asset.bytes = wire::Bytes(std::vector<std::uint8_t>(url.begin(), url.end()));
        co_return asset;
    }
    ApiResult<wire::ops::ShowcaseFetchCover> coreApiShowcaseShowcaseFetchCover(
        wire::ops::ShowcaseFetchCover::Args a) override {
        return fetched(a.imageUrl);
    }
    ApiResult<wire::ops::ShowcaseFetchKeyArt> coreApiShowcaseShowcaseFetchKeyArt(
        wire::ops::ShowcaseFetchKeyArt::Args a) override {
        return fetched(a.imageReference);
    }
    ApiResult<wire::ops::ShowcaseGameDetails> coreApiShowcaseShowcaseGameDetails(
        wire::ops::ShowcaseGameDetails::Args a) override {
        return [](std::int64_t id, int delayMs) -> QCoro::Task<std::optional<wire::GameCardDetails>> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
            // Just game 1 has details. For another id the answer is empty rather than a failure,
            // which is a separate path for the bake.
            if (id != 1) co_return std::nullopt;
            wire::GameCardDetails details;
            // Holds what a bake has to handle: an artwork list that must not be kept, a logo that
            // fails, a logo that loads, and an entry that is not an object and must pass through
            // untouched.
            details.detailsJson =
                R"({"description":"Ships.","artwork":["a"],"companies":[{"name":"A","logo":"bad-logo"},)"
                R"({"name":"B","logo":"logo-b"},"odd"]})";
            details.keyArt = "art-1";
            co_return details;
        }(a.gameId, detailsDelayMs);
    }
    ApiResult<wire::ops::UpdateProfile> coreApiNetworkUpdateProfile(
        wire::ops::UpdateProfile::Args a) override {
        // Recorded before the outcome is decided, so a test can inspect the arguments of a refused
        // save too.
        lastUpdate = a;
        ++updates;
        return [](bool fail) -> QCoro::Task<wire::Unit> {
            if (fail) throw std::runtime_error("the node is not running");
            co_return wire::Unit{};
        }(failUpdate);
    }
};

// Each test gets its own core, app state and shown window. A dialog test calls publish() first,
// then opens the dialog, then finds widgets by object name and clicks them, waiting after each
// step whose result arrives through the event loop.
class ShowcaseEditorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TarvexTheme::setApplicationTheme(TarvexTheme::dark());
        core = &testing::FakeCoreApi::install<EditorCore>();
        window.resize(1200, 1000);
        // The window has to be shown: a child of a hidden window counts as invisible and may not
        // be laid out, and the visibility checks and clicks depend on both.
        window.show();
    }
    // The picker is set through a free function and so outlives the fixture. Clearing it keeps one
    // test's picker from answering in the next.
    void TearDown() override { setImageFilePicker({}); }

    // Replaces the stored profiles with a single one carrying this board. The identity and the
    // core's data are in place before the load, and the load is awaited, so a dialog opened
    // afterwards finds the profile ready. Calling it again in the same test swaps the board.
    void publish(const ShowcaseBoard& board) {
        wire::UserProfile me{};
        me.peerId = kMe;
        me.displayName = "Ada";
        me.status = "here";
        me.showcaseBoard = board.encode();
        core->profiles = {me};
        app.identityProvider().setPeerId(kMe);
        testing::awaitTask(app.profileProvider().loadAll());
    }

    // Looks a widget up afresh on each call. Tests repeat the lookup after a change instead of
    // keeping the pointer, since a rebuilt side deletes its old widgets.
    template <typename T>
    T* find(const QString& name) {
        return testing::inOpenDialogs<T>(window, name);
    }
    // `which` is "left" or "right". Most callers dereference the result directly, so the editor
    // must be open when they run.
    QWidget* side(const char* which) { return find<QWidget>(QStringLiteral("showcaseSide:") + which); }
    // Compares the tooltips, which carry the full label, and returns them in the order
    // findChildren() gives the rows.
    QStringList labels(const char* which) {
        QStringList out;
        for (auto* row : side(which)->findChildren<QWidget*>("showcaseBlockRow"))
            out << row->findChild<QLabel*>("showcaseBlockLabel")->toolTip();
        return out;
    }
    QString count(const char* which) { return side(which)->findChild<QLabel*>("showcaseSideCount")->text(); }
    // Clicks `w` once it is laid out: a side is rebuilt after every change, and a click on a button
    // the layout has not yet given its height falls outside it.
    static void click(QWidget* w) {
        ASSERT_TRUE(w);
        // Events are processed during the wait, and one of them may delete the widget. The guarded
        // pointer then turns null, which ends the wait early and fails the check below instead of
        // touching freed memory.
        const QPointer<QWidget> target(w);
        ASSERT_TRUE(waitUntil([&] { return !target || !target->rect().isEmpty(); }));
        // An ASSERT leaves just this function. The calling test records the failure and runs on,
        // so the lines after a click must not assume it happened.
        ASSERT_TRUE(target);
        QTest::mouseClick(target, Qt::LeftButton);
    }
    // A dismissed dialog stays in the widget tree during its closing transition. Leaving out the
    // closing ones makes the count drop as soon as the dismissal begins.
    int openDialogs() {
        int n = 0;
        for (auto* route : window.findChildren<TarvexDialogRoute*>()) n += !route->isClosing();
        return n;
    }
    // Waits, because the toast appears after the core's answer has come back, and matches the
    // whole text through the accessible name.
    bool toastSays(const QString& text) {
        return waitUntil([&] {
            QWidget* toast = TarvexToast::current();
            return toast && toast->accessibleName() == text;
        });
    }
    // Adds a block through the same steps a user takes: the side's add button, the kind, the
    // fields, save. It returns without waiting for the new row, so the caller has to wait for the
    // labels or the count.
    void addText(const char* which, const QString& title, const QString& body) {
        click(side(which)->findChild<TarvexButton*>("showcaseAddBlock"));
        click(find<TarvexPressable>("blockKind:text"));
        auto* titleField = find<TarvexTextField>("textBlockTitle");
        auto* bodyField = find<TarvexTextField>("textBlockBody");
        ASSERT_TRUE(titleField && bodyField);
        titleField->setText(title);
        bodyField->setText(body);
        click(find<TarvexButton>("textBlockSave"));
    }
    // Presses the row's handle, moves it by `dy` and lets go.
    void drag(QWidget* row, int dy) {
        QWidget* handle = row->findChild<QWidget*>("showcaseDragHandle");
        const QPoint at = handle->rect().center();
        // Sends the event straight to the handle, so no real cursor takes part. The global
        // position is computed from the local one for each event, keeping the two consistent
        // whichever the handle reads.
        const auto send = [&](QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
            QMouseEvent event(type, local, handle->mapToGlobal(local), Qt::LeftButton, buttons,
                              Qt::NoModifier);
            QApplication::sendEvent(handle, &event);
        };
        send(QEvent::MouseButtonPress, at, Qt::LeftButton);
        // The movement arrives in two steps, half the distance and then all of it, so the row sees
        // a drag in progress before it reaches its target.
        send(QEvent::MouseMove, at + QPoint(0, dy / 2), Qt::LeftButton);
        send(QEvent::MouseMove, at + QPoint(0, dy), Qt::LeftButton);
        // On a release the button is named as the cause but is no longer among those held, hence
        // the empty button set.
        send(QEvent::MouseButtonRelease, at + QPoint(0, dy), Qt::NoButton);
    }

    // Not owned here: it points at the instance SetUp() installed.
    EditorCore* core = nullptr;
    AppState app;
    // Declared after the app state and so destroyed before it. Dialogs still open are children of
    // this window and go with it while the state they use exists.
    QWidget window;
};

TEST_F(ShowcaseEditorTest, ComposesBothBoardsAndSavesThemWithTheirMedia) {
    ShowcaseBoard stored;
    stored.left = {block(R"({"t":"hologram","d":{"depth":3}})")};
    publish(stored);
    // Stands in for the file dialog and returns at once, so choosing an artwork leads directly to
    // the caption prompt.
    setImageFilePicker([](QWidget*, const QString&) { return std::optional<QByteArray>("PNGDATA"); });
    showShowcaseEditorDialog(app, &window);

    EXPECT_EQ(labels("left"), QStringList{"Block from a newer version"});
    // A block of an unknown kind cannot be edited. That also means the first edit button found on
    // this side later belongs to the text block, although its row comes second.
    EXPECT_FALSE(side("left")->findChild<TarvexButton*>("showcaseEditBlock"));
    EXPECT_EQ(count("right"), "0/4");
    EXPECT_TRUE(side("right")->findChild<QLabel*>("showcaseSideEmpty"));

    // The picker offers the five kinds, and a text block with a blank body is not taken.
    click(side("left")->findChild<TarvexButton*>("showcaseAddBlock"));
    QStringList kinds;
    ASSERT_TRUE(find<TarvexPressable>("blockKind:text"));
    for (auto* kind :
         find<TarvexPressable>("blockKind:text")->parentWidget()->findChildren<TarvexPressable*>())
        kinds << kind->objectName();
    EXPECT_EQ(kinds, (QStringList{"blockKind:now_playing", "blockKind:favorite_game", "blockKind:game_shelf",
                                  "blockKind:artwork", "blockKind:text"}));
    click(find<TarvexPressable>("blockKind:text"));
    find<TarvexTextField>("textBlockBody")->setText("   ");
    click(find<TarvexButton>("textBlockSave"));
    // Waits out the closing transition. Had the blank body been accepted, the dialog would be gone
    // by now, so finding its save button shows that it stayed open.
    QTest::qWait(TarvexDialogRoute::kTransitionMs + 50);
    EXPECT_TRUE(find<TarvexButton>("textBlockSave"));
    // A title of blanks counts as no title, so the row falls back to the body, which is saved
    // without its outer spaces.
    find<TarvexTextField>("textBlockTitle")->setText("  ");
    find<TarvexTextField>("textBlockBody")->setText("  Hello **there**  ");
    click(find<TarvexButton>("textBlockSave"));
    ASSERT_TRUE(waitUntil([&] { return labels("left").size() == 2; }));
    EXPECT_EQ(labels("left")[1], "Hello **there**");

    // Edit the text block: the editor shows what it holds.
    click(side("left")->findChild<TarvexButton*>("showcaseEditBlock"));
    auto* title = find<TarvexTextField>("textBlockTitle");
    EXPECT_EQ(find<TarvexTextField>("textBlockBody")->text(), "Hello **there**");
    title->setText("Greeting");
    click(find<TarvexButton>("textBlockSave"));
    ASSERT_TRUE(waitUntil([&] {
        return labels("left") == QStringList({"Block from a newer version", "Greeting"});
    }));

    // Drag the unknown block below the text block.
    auto rows = side("left")->findChildren<QWidget*>("showcaseBlockRow");
    ASSERT_EQ(rows.size(), 2);
    // The distance between the two row centres plus a few pixels, so the dragged row ends clearly
    // past the middle of the one below rather than exactly on it.
    drag(rows[0], rows[1]->geometry().center().y() - rows[0]->geometry().center().y() + 6);
    ASSERT_TRUE(waitUntil([&] {
        return labels("left") == QStringList({"Greeting", "Block from a newer version"});
    }));

    // An artwork on the right, with a caption saved trimmed; a second one removed again.
    for (const char* caption : {"  Mine  ", "Later removed"}) {
        click(side("right")->findChild<TarvexButton*>("showcaseAddBlock"));
        click(find<TarvexPressable>("blockKind:artwork"));
        find<TarvexTextField>("showcasePrompt")->setText(caption);
        click(find<TarvexButton>("promptSave"));
        // The first caption starts with a space and the second does not, so this expects one row
        // after the first round and two after the second.
        ASSERT_TRUE(waitUntil([&] { return labels("right").size() == (caption[0] == ' ' ? 1 : 2); }));
    }
    EXPECT_EQ(labels("right"), QStringList({"Artwork: Mine", "Artwork: Later removed"}));
    click(side("right")->findChildren<TarvexButton*>("showcaseRemoveBlock")[1]);
    ASSERT_TRUE(waitUntil([&] { return labels("right") == QStringList{"Artwork: Mine"}; }));
    EXPECT_EQ(count("right"), "1/4");

    click(find<TarvexButton>("showcaseSave"));
    ASSERT_TRUE(waitUntil([&] { return core->updates == 1; }));
    ASSERT_TRUE(core->lastUpdate->showcaseBoard);
    const ShowcaseBoard sent = ShowcaseBoard::decode(*core->lastUpdate->showcaseBoard);
    ASSERT_EQ(sent.left.size(), 2u);
    // Compares the whole data object, so an extra key left by the edit would fail as well.
    EXPECT_EQ(sent.left[0].data, (OrderedJson{{"title", "Greeting"}, {"body", "Hello **there**"}}));
    EXPECT_EQ(sent.left[1], stored.left[0]);  // the unknown block goes back unchanged
    ASSERT_EQ(sent.right.size(), 1u);
    // Seven bytes were picked, which the fake core names "art-7". The caption has lost its outer
    // spaces.
    EXPECT_EQ(sent.right[0].data, (OrderedJson{{"image", "art-7"}, {"caption", "Mine"}}));
    // The name and status stay as published; only the picture still on the board travels.
    EXPECT_EQ(core->lastUpdate->displayName, "Ada");
    EXPECT_EQ(core->lastUpdate->status, "here");
    ASSERT_TRUE(core->lastUpdate->showcaseAssets);
    ASSERT_EQ(core->lastUpdate->showcaseAssets->size(), 1u);
    EXPECT_EQ((*core->lastUpdate->showcaseAssets)[0].hash, "art-7");
    EXPECT_TRUE(toastSays("Showcase updated"));
    EXPECT_TRUE(waitUntil([&] { return openDialogs() == 0; }));
}

TEST_F(ShowcaseEditorTest, RefusalsAndFailuresKeepTheEditsAndSayWhy) {
    publish({});
    showShowcaseEditorDialog(app, &window);
    addText("left", "Keep me", "body");
    ASSERT_TRUE(waitUntil([&] { return labels("left") == QStringList{"Keep me"}; }));

    // The core cannot read the picked picture: its own words, and nothing added.
    setImageFilePicker([](QWidget*, const QString&) { return std::optional<QByteArray>("junk"); });
    // Both the error and the hold must be set before the kind is clicked, because the picker
    // answers immediately and the core is called right after.
    core->artworkError = "the image cannot be decoded";
    *core->holdArtwork = true;
    click(side("right")->findChild<TarvexButton*>("showcaseAddBlock"));
    click(find<TarvexPressable>("blockKind:artwork"));
    // While the core processes the picture nothing else can be added or saved.
    ASSERT_TRUE(waitUntil([&] { return find<TarvexButton>("showcaseSave")->isBusy(); }));
    for (const char* which : {"left", "right"})
        EXPECT_FALSE(side(which)->findChild<TarvexButton*>("showcaseAddBlock")->isInteractive()) << which;
    *core->holdArtwork = false;
    // The waiting reply polls about every 10 ms, so it wakes soon after the hold is lifted and
    // throws the text shown here.
    EXPECT_TRUE(toastSays("the image cannot be decoded"));
    EXPECT_EQ(count("right"), "0/4");
    EXPECT_TRUE(find<TarvexButton>("showcaseSave")->isInteractive());

    core->failUpdate = true;
    click(find<TarvexButton>("showcaseSave"));
    EXPECT_TRUE(toastSays("Couldn't save the showcase. Try again"));
    // The button is busy while the save runs. Its return shows that the failure was handled and
    // that another attempt is possible.
    EXPECT_TRUE(waitUntil([&] { return find<TarvexButton>("showcaseSave")->isInteractive(); }));
    EXPECT_EQ(labels("left"), QStringList{"Keep me"});
    EXPECT_EQ(openDialogs(), 1);

    // Four blocks fill a side.
    for (const char* body : {"two", "three", "four"}) addText("left", {}, body);
    // One block was there already and the loop adds three. Waiting for the count covers all of
    // them, as addText() does not wait itself.
    ASSERT_TRUE(waitUntil([&] { return count("left") == "4/4"; }));
    EXPECT_FALSE(side("left")->findChild<TarvexButton*>("showcaseAddBlock")->isEnabled());
    // Index 3 is the fourth and last row. Removing it must free the add button again.
    click(side("left")->findChildren<TarvexButton*>("showcaseRemoveBlock")[3]);
    ASSERT_TRUE(waitUntil([&] { return count("left") == "3/4"; }));
    EXPECT_TRUE(side("left")->findChild<TarvexButton*>("showcaseAddBlock")->isEnabled());
}

// A shelf and an artwork are edited in place: the shelf's games and label, the artwork's caption
// (its picture stays; "Skip" clears the caption, dismissing keeps it).
TEST_F(ShowcaseEditorTest, AShelfAndAnArtworkAreEditedInPlace) {
    OrderedJson games = OrderedJson::array();
    // Eight games fill a shelf, so the editor opens with adding disabled. Their years run from
    // 2001 to 2008.
    for (int i = 1; i <= 8; ++i) games.push_back({{"name", "Game " + std::to_string(i)}, {"year", 2000 + i}});
    ShowcaseBoard stored;
    stored.right = {blockOf(ShowcaseBlockType::gameShelf, {{"label", "Backlog"}, {"games", games}}),
                    blockOf(ShowcaseBlockType::artwork, {{"image", "pic"}, {"caption", "Old"}})};
    publish(stored);
    showShowcaseEditorDialog(app, &window);
    EXPECT_EQ(labels("right"), QStringList({"Backlog (8 games)", "Artwork: Old"}));

    // A new shelf cannot be saved empty; cancelling adds nothing.
    click(side("left")->findChild<TarvexButton*>("showcaseAddBlock"));
    click(find<TarvexPressable>("blockKind:game_shelf"));
    EXPECT_FALSE(find<TarvexButton>("shelfSave")->isInteractive());
    EXPECT_EQ(find<TarvexButton>("shelfAddGame")->label(), "Add Game (0/8)");
    // Clicks the inactive button anyway and waits past the transition: two dialogs, the editor and
    // the shelf, must still be open.
    click(find<TarvexButton>("shelfSave"));
    QTest::qWait(TarvexDialogRoute::kTransitionMs + 50);
    EXPECT_EQ(openDialogs(), 2);
    TarvexDialogRoute::of(find<TarvexButton>("shelfSave"))->dismiss();
    ASSERT_TRUE(waitUntil([&] { return openDialogs() == 1; }));
    EXPECT_EQ(count("left"), "0/4");

    click(side("right")->findChildren<TarvexButton*>("showcaseEditBlock")[0]);
    auto* add = find<TarvexButton>("shelfAddGame");
    EXPECT_EQ(add->label(), "Add Game (8/8)");
    EXPECT_FALSE(add->isEnabled());
    EXPECT_EQ(find<TarvexTextField>("shelfLabel")->text(), "Backlog");
    // Searches inside the shelf's own dialog and removes the first game, which the comparison
    // after the save relies on.
    click(TarvexDialogRoute::of(add)->findChildren<TarvexButton*>("shelfRemoveGame")[0]);
    ASSERT_TRUE(waitUntil([&] { return find<TarvexButton>("shelfAddGame")->label() == "Add Game (7/8)"; }));
    EXPECT_TRUE(find<TarvexButton>("shelfAddGame")->isEnabled());
    find<TarvexTextField>("shelfLabel")->setText("  Done  ");
    click(find<TarvexButton>("shelfSave"));
    ASSERT_TRUE(waitUntil([&] { return labels("right")[0] == "Done (7 games)"; }));

    click(side("right")->findChildren<TarvexButton*>("showcaseEditBlock")[1]);
    EXPECT_EQ(find<TarvexTextField>("showcasePrompt")->text(), "Old");
    // Dismissing differs from skipping: it ends the prompt without a result, so the old caption
    // has to survive.
    TarvexDialogRoute::of(find<TarvexTextField>("showcasePrompt"))->dismiss();
    ASSERT_TRUE(waitUntil([&] { return openDialogs() == 1; }));
    EXPECT_EQ(labels("right")[1], "Artwork: Old");
    click(side("right")->findChildren<TarvexButton*>("showcaseEditBlock")[1]);
    click(find<TarvexButton>("promptSkip"));
    ASSERT_TRUE(waitUntil([&] { return labels("right")[1] == "Artwork"; }));

    click(find<TarvexButton>("showcaseSave"));
    ASSERT_TRUE(waitUntil([&] { return core->updates == 1; }));
    const ShowcaseBoard sent = ShowcaseBoard::decode(*core->lastUpdate->showcaseBoard);
    ASSERT_EQ(sent.right.size(), 2u);
    // The expected list is the original without its first game. The other seven must come back
    // complete and in order, years included.
    OrderedJson kept = games;
    kept.erase(0);
    EXPECT_EQ(sent.right[0].data, (OrderedJson{{"label", "Done"}, {"games", kept}}));
    // A cleared caption is left out of the data, not saved as an empty string.
    EXPECT_EQ(sent.right[1].data, (OrderedJson{{"image", "pic"}}));
    // The picture is referred to but was never stored here, so nothing is sent for it.
    EXPECT_TRUE(core->lastUpdate->showcaseAssets->empty());
}

// Searching waits for the typing to stop, shows what the search found (or that it found nothing, or
// failed) and gives back the picked game.
TEST_F(ShowcaseEditorTest, TheGamePickerSearchesOnceTypingStopsAndGivesThePick) {
    // Two levels tell two things apart: the outer one stays empty until the callback runs, and the
    // inner one would be empty if the picker closed without a game.
    std::optional<std::optional<PickedGame>> picked;
    showGamePickerDialog(&window, [&](std::optional<PickedGame> game) { picked = game; });
    // Whether the picker shows that part now (without waiting for it to appear).
    const auto shown = [&](const char* name) {
        // Looks at visibility, not existence, because the picker's parts may exist while hidden.
        // One visible widget of that name is enough.
        for (QWidget* w : window.findChildren<QWidget*>(name))
            if (w->isVisible()) return true;
        return false;
    };
    auto* field = find<TarvexTextField>("gameSearch");
    ASSERT_TRUE(field);
    EXPECT_EQ(find<QLabel>("gameCredit")->text(), "Game data from IGDB");
    // The three texts are set without returning to the event loop, so no pause falls between them.
    // The single recorded search must be the last, "sta".
    for (const char* typed : {"s", "st", "sta"}) field->setText(typed);
    ASSERT_TRUE(waitUntil([&] { return shown("gameResults"); }));
    EXPECT_EQ(core->searches, std::vector<std::string>{"sta"});
    EXPECT_EQ(find<QWidget>("gameResults")->findChildren<TarvexPressable*>("gameResult").size(), 2);
    EXPECT_EQ(find<QLabel>("gameTag")->text(), "Remaster");

    // Sent as typed, quoted trimmed; typing on hides the empty state at once.
    field->setText("  zzz ");
    ASSERT_TRUE(waitUntil([&] { return shown("gameNoResults"); }));
    EXPECT_EQ(core->searches.back(), "  zzz ");
    EXPECT_EQ(find<QLabel>("gameNoResultsText")->text(), QStringLiteral("No games found for “zzz”"));
    field->setText("zzzz");
    EXPECT_TRUE(waitUntil([&] { return !shown("gameNoResults"); }));
    // The empty state was hidden above, so seeing it again comes from the answer to "zzzz" and not
    // from the earlier search.
    ASSERT_TRUE(waitUntil([&] { return shown("gameNoResults"); }));

    field->setText("fail");
    ASSERT_TRUE(waitUntil([&] { return shown("gameSearchErrorText"); }));
    EXPECT_EQ(find<QLabel>("gameSearchErrorText")->text(), kGameSearchFailedText);
    const std::size_t sent = core->searches.size();
    field->setText("   ");
    EXPECT_TRUE(waitUntil([&] { return !shown("gameSearchError"); }));
    // Waits longer than the pause a search needs. An unchanged count then shows that blank text
    // clears the error without asking the core.
    QTest::qWait(kGameSearchDebounceMs + 100);
    EXPECT_EQ(core->searches.size(), sent);

    field->setText("star");
    ASSERT_TRUE(waitUntil([&] { return shown("gameResults"); }));
    click(find<QWidget>("gameResults")->findChildren<TarvexPressable*>("gameResult")[0]);
    // The callback has run once the outer level is filled; the next check makes sure it brought a
    // game.
    ASSERT_TRUE(waitUntil([&] { return picked.has_value(); }));
    ASSERT_TRUE(picked->has_value());
    EXPECT_EQ((*picked)->id, 1);
    EXPECT_EQ((*picked)->name, "Star Harbour");
    EXPECT_EQ((*picked)->year, std::optional<int>(2019));
    EXPECT_EQ((*picked)->coverUrl, std::optional<std::string>("cover-1"));
}

TEST_F(ShowcaseEditorTest, ABakeKeepsWhatCouldBeFetched) {
    // Calls the bake directly, without a dialog; the core installed by the fixture answers it. The
    // pick names just the cover, while the key art and the logos come from the details.
    const BakedGame full = testing::awaitTask(bakeGame({1, "Star Harbour", 2019, std::string("cover-1")}));
    ASSERT_TRUE(full.cover && full.keyArt && full.details);
    EXPECT_EQ(full.cover->hash, "h:cover-1");
    EXPECT_EQ(full.keyArt->hash, "h:art-1");
    const std::string text(full.details->bytes.items().begin(), full.details->bytes.items().end());
    // No artwork; the failed logo is dropped from its company, the fetched one named by its hash.
    EXPECT_EQ(text,
              R"({"description":"Ships.","companies":[{"name":"A"},{"name":"B","logo":"h:logo-b"},"odd"]})");
    // The hash is the SHA-256 of the rewritten document in hex. Hashing has to come after the
    // logos are replaced by their hashes, or the name would not match the bytes sent.
    EXPECT_EQ(full.details->hash,
              QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256)
                  .toHex()
                  .toStdString());
    ASSERT_EQ(full.logos.size(), 1u);
    // The cover, the key art, the details and the one logo that loaded.
    EXPECT_EQ(full.allAssets().size(), 4u);

    // Game 2 has no details in the fake core and this pick has no cover, so nothing can be fetched
    // and the bake still completes.
    const BakedGame bare = testing::awaitTask(bakeGame({2, "Starfall", std::nullopt, std::nullopt}));
    EXPECT_TRUE(bare.allAssets().empty());
    const BakedGame coverOnly = testing::awaitTask(bakeGame({2, "Starfall", std::nullopt, std::string("c")}));
    EXPECT_EQ(coverOnly.allAssets().size(), 1u);
}

// A favourite game and a shelf game added from the picker: saving waits for their bakes, and the
// saved blocks carry what the bakes produced, whose media are sent with them.
TEST_F(ShowcaseEditorTest, SavingWaitsForTheGamesBeingBaked) {
    publish({});
    // Must be set before a game is picked. The delay keeps the shelf's bake running when its save
    // is clicked, so the busy state can be seen.
    core->detailsDelayMs = 600;
    showShowcaseEditorDialog(app, &window);
    // Used in both blocks below. It waits for the results because they come after the typing pause
    // and the core's delay, then takes the first hit, game 1. An ASSERT in here leaves the lambda,
    // not the test.
    const auto pickStar = [&] {
        auto* field = find<TarvexTextField>("gameSearch");
        ASSERT_TRUE(field);
        field->setText("star");
        ASSERT_TRUE(waitUntil([&] {
            QWidget* results = find<QWidget>("gameResults");
            return results && results->isVisible();
        }));
        click(find<QWidget>("gameResults")->findChildren<TarvexPressable*>("gameResult")[0]);
    };
    click(side("left")->findChild<TarvexButton*>("showcaseAddBlock"));
    click(find<TarvexPressable>("blockKind:favorite_game"));
    pickStar();
    ASSERT_TRUE(waitUntil([&] { return find<TarvexTextField>("showcasePrompt"); }));
    find<TarvexTextField>("showcasePrompt")->setText("  Best harbour  ");
    click(find<TarvexButton>("promptSave"));
    ASSERT_TRUE(waitUntil([&] { return labels("left") == QStringList{"Favorite: Star Harbour"}; }));

    click(side("right")->findChild<TarvexButton*>("showcaseAddBlock"));
    click(find<TarvexPressable>("blockKind:game_shelf"));
    click(find<TarvexButton>("shelfAddGame"));
    pickStar();
    ASSERT_TRUE(waitUntil([&] { return find<TarvexButton>("shelfAddGame")->label() == "Add Game (1/8)"; }));
    click(find<TarvexButton>("shelfSave"));
    // Checked directly after the click, without waiting: the details take 600 ms, so the bake
    // cannot have finished yet.
    EXPECT_TRUE(find<TarvexButton>("shelfSave")->isBusy());
    ASSERT_TRUE(waitUntil([&] { return labels("right") == QStringList{"Game Shelf (1 games)"}; }));

    click(find<TarvexButton>("showcaseSave"));
    // Given a longer limit, since the save may first have to wait for bakes that the delay slows
    // down.
    ASSERT_TRUE(waitUntil([&] { return core->updates == 1; }, 5000));
    const ShowcaseBoard sent = ShowcaseBoard::decode(*core->lastUpdate->showcaseBoard);
    ASSERT_EQ(sent.left.size(), 1u);
    const OrderedJson& favourite = sent.left[0].data;
    EXPECT_EQ(favourite["name"], "Star Harbour");
    EXPECT_EQ(favourite["year"], 2019);
    EXPECT_EQ(favourite["blurb"], "Best harbour");
    EXPECT_EQ(favourite["cover"], "h:cover-1");
    EXPECT_EQ(favourite["art"], "h:art-1");
    ASSERT_TRUE(favourite.contains("details"));
    const OrderedJson shelfGame = sent.right[0].data["games"][0];
    EXPECT_EQ(shelfGame["cover"], "h:cover-1");
    // Both blocks baked the same game. Equal content gives an equal details hash, whichever bake
    // finished first.
    EXPECT_EQ(shelfGame["details"], favourite["details"]);
    std::vector<std::string> hashes;
    for (const wire::ShowcaseAsset& asset : *core->lastUpdate->showcaseAssets) hashes.push_back(asset.hash);
    // Two bakes yielded the same four media, yet each hash is sent once.
    EXPECT_EQ(hashes, (std::vector<std::string>{"h:cover-1", "h:art-1",
                                                favourite["details"].get<std::string>(), "h:logo-b"}));
}

// The board text may hold up to 14,336 UTF-16 code units; one more is refused before sending.
TEST_F(ShowcaseEditorTest, TheBoardTextLimitHoldsToTheUnit) {
    // Runs the same steps exactly at the limit and one unit above it, so being off by one in
    // either direction fails.
    for (const std::size_t length : {kMaxShowcaseBoardText, kMaxShowcaseBoardText + 1}) {
        const auto boardOf = [](std::size_t padding) {
            ShowcaseBoard board;
            board.left = {block(R"({"t":"someday","d":{"p":""}})")};
            // The padding goes into the raw JSON of a block of unknown kind, which is what gets
            // encoded for it. No rule of a known kind can trim or alter the text on the way.
            board.left[0].raw->at("d")["p"] = std::string(padding, 'x');
            return board;
        };
        // The length without padding. Each added "x" is one byte and one UTF-16 unit and needs no
        // escaping, so a padding of length - bare lands exactly on the target; the check below
        // confirms it.
        const std::size_t bare = boardOf(0).encode().size();
        const ShowcaseBoard board = boardOf(length - bare);
        ASSERT_EQ(board.encode().size(), length);
        publish(board);
        // The core lives through both rounds, so the count is compared with its value at the start
        // of the round.
        const int before = core->updates;
        TarvexDialogRoute* route = showShowcaseEditorDialog(app, &window);
        click(find<TarvexButton>("showcaseSave"));
        if (length == kMaxShowcaseBoardText) {
            ASSERT_TRUE(waitUntil([&] { return core->updates == before + 1; }));
            EXPECT_EQ(*core->lastUpdate->showcaseBoard, board.encode());
            EXPECT_TRUE(waitUntil([&] { return openDialogs() == 0; }));
        } else {
            EXPECT_TRUE(toastSays("Showcase is too large. Shorten a text block"));
            EXPECT_EQ(core->updates, before);
            // A refused save leaves the dialog open, so the test closes it itself.
            route->dismiss();
            EXPECT_TRUE(waitUntil([&] { return openDialogs() == 0; }));
        }
    }
}

}  // namespace showcase_editor_test
}  // namespace tarvex
