// The showcase as the full profile shows it: the game data read back, the game card's figures,
// the dialog's layout, the block cards, and the way from the compact card to the full profile.

#include <gtest/gtest.h>

#include <QBuffer>

#include <QLabel>
#include <QTest>

#include "await_task.h"
#include "app/providers/app_state.h"
#include "app/services/showcase_board.h"
#include "fake_core_api.h"
#include "qstring_printer.h"
#include "ui/common/people/profile_card.h"
#include "ui/common/people/profile_showcase.h"
#include "shell/people/showcase_image_stats.h"
#include "theme/tarvex_theme.h"
#include "app/providers/people/people_holders.h"
#include "ui/components/animated_gif_image.h"
#include "ui/components/tarvex_avatar.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/picture_binding.h"
#include "ui/routes/screen_registry.h"
#include "ui/routes/shell_navigator.h"
#include "../ui/gif_fixture.h"
#include "wait_for.h"

namespace tarvex {
namespace profile_showcase_test {

using testing::waitUntil;
using Json = nlohmann::ordered_json;

constexpr char kOwner[] = "12D3KooWShowcaseOwner";

TEST(GameDetails, ReadsWhatHasTheRightTypeAndNothingForAnEmptyRecord) {
    // A record in which nothing usable is left counts as no record. The next line gets there
    // another way: its score is a text and its reviews lack their counts, so both fields are
    // dropped.
    EXPECT_FALSE(GameDetails::fromJson(Json::object()));
    EXPECT_FALSE(GameDetails::fromJson(Json{{"metacritic", "90"}, {"steam_reviews", {{"label", "x"}}}}));
    // One record mixes good and bad values to show that each field is judged alone. The number
    // among the platforms and the number given as a store address are left out, and their
    // neighbours stay.
    const auto d = GameDetails::fromJson(Json::parse(R"({
        "developer": "Solo Studio", "metacritic": 88, "platforms": ["pc", 3, "android"],
        "stores": {"gog": "https://gog.example/g", "bad": 1},
        "steam_reviews": {"label": "Very Positive", "pos": 9, "total": 12},
        "ttb": {"hastily": 7200, "normally": "long", "completely": 0}})"));
    ASSERT_TRUE(d);
    ASSERT_EQ(d->companies.size(), 1u);  // the developer text stands in for the list
    EXPECT_EQ(d->companies[0].name, "Solo Studio");
    EXPECT_EQ(d->companies[0].role, "dev");
    EXPECT_EQ(d->platforms, (std::vector<std::string>{"pc", "android"}));
    EXPECT_EQ(d->stores.size(), 1u);
    // The share is the positive reviews out of the total: 9 of 12 gives 75.
    EXPECT_EQ(d->steamReviews->percent(), 75);
    EXPECT_EQ(d->ttb->hastily, 7200);
    // A time given as a text and a time of 0 both end up unset, so a caller only has to ask
    // whether a time is there.
    EXPECT_FALSE(d->ttb->normally);
    EXPECT_FALSE(d->ttb->completely);
    // The pc platform finds its address among the stores, here the only valid one. For android no
    // store is listed, so there is no link.
    EXPECT_EQ(storeUrlFor(*d, "pc"), "https://gog.example/g");
    EXPECT_FALSE(storeUrlFor(*d, "android"));
    // A total of 0 gives no review record at all, so no share is ever taken of an empty total.
    EXPECT_FALSE(SteamReviews::fromJson(Json{{"label", "Mixed"}, {"total", 0}}));

    // Of the three links one has an empty address and one is not an object, and both are dropped.
    // The link without a kind is kept, with the kind left empty.
    const GameCompany company = GameCompany::fromJson(Json::parse(
        R"({"name": "Pub", "role": "pub", "links": [{"kind": "official", "url": ""}, {"url": "https://x.example"}, 4]})"));
    ASSERT_EQ(company.links.size(), 1u);
    EXPECT_EQ(company.links[0].kind, "");

    // Details stored as a text under a media hash, and the logos they name.
    const std::string stored =
        R"({"description": "A game", "companies": [{"name": "A", "logo": "aa"}, {"name": "B"}, 1]})";
    const ShowcaseAssets assets{{"dd", stored}, {"broken", "{not json"}};
    // The details field may hold a hash in place of the record. It is then looked up among the
    // assets and the text found there is parsed. Text that is not JSON, a hash that is not there
    // and a value that is not a text each give nothing, without an exception.
    EXPECT_EQ(GameDetails::resolve(Json("dd"), assets)->description, "A game");
    EXPECT_FALSE(GameDetails::resolve(Json("broken"), assets));
    EXPECT_FALSE(GameDetails::resolve(Json("missing"), assets));
    EXPECT_FALSE(GameDetails::resolve(Json(5), assets));
    // Collects the media hashes that the stored text refers to. The company without a logo and the
    // entry that is no object are passed over, and stored text that is not an object gives an
    // empty list.
    EXPECT_EQ(GameDetails::logoHashesFromBytes(stored), (std::vector<std::string>{"aa"}));
    EXPECT_TRUE(GameDetails::logoHashesFromBytes("[1]").empty());
}

TEST(GameDetails, ShortTextsOfTheFigures) {
    const std::pair<std::int64_t, const char*> kHours[] = {{45 * 60, "45m"},         {90, "2m"},
                                                           {5400, "1.5h"},           {7200, "2.0h"},
                                                           {4 * 3600 + 800, "4.0h"}, {36000, "10h"}};
    // Under an hour the label is in whole minutes, so 90 seconds round up to 2m. Above that it
    // moves in half hours: 15200 seconds are 4.22 hours and show as 4.0h, not 4.2h. At ten hours
    // the decimal is gone.
    for (const auto& [seconds, text] : kHours) EXPECT_EQ(TimeToBeat::hoursLabel(seconds), text) << seconds;
    const std::pair<std::int64_t, const char*> kCounts[] = {
        {999, "999"},      {1499, "1k"},      {1500, "2k"},        {999500, "1000k"},
        {1000000, "1.0M"}, {1250000, "1.3M"}, {12345678, "12.3M"}, {999999, "1000k"}};
    // The unit is picked from the count before rounding. That is why 999500 and 999999 read 1000k
    // and not 1.0M, and 1499 and 1500 fall on either side of the step from 1k to 2k.
    for (const auto& [n, text] : kCounts) EXPECT_EQ(compactCount(n), text) << n;

    GameDetails tags;
    tags.genres = {"Action", "  action ", "RPG"};
    tags.themes = {"rpg", " "};
    // Genres come before themes. Tags are trimmed and compared without regard to case, and the
    // first spelling stays, so "  action " and "rpg" add nothing. The blank theme is dropped.
    EXPECT_EQ(gameTags(tags), (std::vector<std::string>{"Action", "RPG"}));
    tags.genres = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"};
    // Eleven genres are cut to 8, which keeps the list of tags short however much the data holds.
    EXPECT_EQ(gameTags(tags).size(), 8u);

    GameDetails played;
    // The three times stand in the order hastily, normally, completely. With the first and last
    // set, the first becomes the figure and the last moves into its caption: 7200 seconds give
    // ~2.0h and 36000 give ~10h.
    played.ttb = TimeToBeat{7200, std::nullopt, 36000};
    auto stats = gameStats(played);
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_EQ(stats[0].value, "~2.0h");
    EXPECT_EQ(stats[0].caption, "100%: ~10h");
    played.ttb = TimeToBeat{std::nullopt, std::nullopt, 36000};
    // When completion is the only time known, it becomes the figure itself, so the caption names
    // it instead of repeating the hours.
    EXPECT_EQ(gameStats(played)[0].caption, "100% completion");
    played.ttb = TimeToBeat{std::nullopt, 3600, std::nullopt};
    EXPECT_EQ(gameStats(played)[0].caption, "main story");
    played.steamReviews = SteamReviews{"Positive", 1, 999999};
    played.metacritic = 77;
    stats = gameStats(played);
    // The time from the step before is still set, so there are three figures now, with the score
    // first and the reviews second. One positive review of 999999 rounds to 0%, and the total goes
    // through the same short form as other counts.
    ASSERT_EQ(stats.size(), 3u);
    EXPECT_EQ(stats[0].label, "Metacritic");
    EXPECT_EQ(stats[1].caption, "0% of 1000k");
}

TEST(ProfileDialogLayout, BesideTheCardUntilTheScaleFallsBelowTheLimit) {
    // With two panels in a window 1300 wide the three columns take 554.6 + 2 x 336.7 = 1228, which
    // leaves 72 for margins and gaps.
    const auto both1300 = profileDialogLayout({1300, 900}, 2);
    EXPECT_FALSE(both1300.stacked);
    EXPECT_NEAR(both1300.cardWidth, 554.6, 0.1);
    EXPECT_NEAR(both1300.panelWidth, 336.7, 0.1);
    EXPECT_FALSE(profileDialogLayout({800, 900}, 1).stacked);
    EXPECT_FALSE(profileDialogLayout({900, 900}, 2).stacked);
    // At 800 one panel still fits beside the card but two do not. They are then stacked, and card
    // and panel both get the full 560.
    const auto both800 = profileDialogLayout({800, 900}, 2);
    EXPECT_TRUE(both800.stacked);
    EXPECT_EQ(both800.cardWidth, 560);
    EXPECT_EQ(both800.panelWidth, 560);
    EXPECT_EQ(profileDialogLayout({1300, 900}, 0).cardWidth, 560);
    // Without panels the card keeps its 560 while the window has room. In a window of 500 it gives
    // way to 452, which leaves 48 for the margins.
    EXPECT_EQ(profileDialogLayout({500, 900}, 0).cardWidth, 452);

    GameDetails bare;
    EXPECT_FALSE(gameCardLayout(bare, {1000, 800}).sidePanel);
    // One figure for the side panel is enough to make it appear. The width then only decides where
    // it goes: beside the main part at 1000, stacked at 500.
    bare.achievements = 12;
    const auto wide = gameCardLayout(bare, {1000, 800});
    EXPECT_TRUE(wide.sidePanel);
    EXPECT_FALSE(wide.stacked);
    EXPECT_TRUE(gameCardLayout(bare, {500, 800}).stacked);
}

// Pixels as RGBA bytes: `n` copies of one colour.
std::vector<std::uint8_t> pixels(int n, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                 std::uint8_t a = 255) {
    // Each pixel adds four bytes, so the result is 4 x n bytes long. The alpha is opaque unless a
    // test gives its own.
    std::vector<std::uint8_t> out;
    for (int i = 0; i < n; ++i) out.insert(out.end(), {r, g, b, a});
    return out;
}

// The first list is taken by value, so it can be extended and returned without changing the
// caller's.
std::vector<std::uint8_t> joined(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ShowcaseImageStats, ColourGreyAndTransparency) {
    const auto of = [](const std::vector<std::uint8_t>& rgba) {
        // The length handed over is in bytes, not in pixels.
        return showcaseStatsOfRgba(rgba.data(), rgba.size());
    };
    // Only transparent pixels: the neutral statistics.
    EXPECT_EQ(of(pixels(10, 200, 0, 0, 0)), ShowcaseImageStats{});
    // Grey: monochrome, no colour; white has luminance 1.
    const ShowcaseImageStats grey = of(pixels(10, 255, 255, 255));
    // A grey image has no hue worth taking, so the dominant colour is left unset and not filled
    // with grey. A caller has to check for it.
    EXPECT_TRUE(grey.isMonochrome);
    EXPECT_FALSE(grey.dominantColor);
    EXPECT_DOUBLE_EQ(grey.luminance, 1.0);
    // A tenth transparent: it has transparency.
    EXPECT_TRUE(of(joined(pixels(9, 255, 255, 255), pixels(1, 0, 0, 0, 0))).hasTransparency);
    // One clear pixel in 100 is not enough to count as transparency, while one in 10 is. The limit
    // lies between them, so a stray clear pixel does not change how an image is treated.
    EXPECT_FALSE(of(joined(pixels(99, 255, 255, 255), pixels(1, 0, 0, 0, 0))).hasTransparency);
    // Red and green in equal weight: the lower bin (red) wins, its lightness and saturation
    // brought into range.
    const ShowcaseImageStats both = of(joined(pixels(5, 255, 0, 0), pixels(5, 0, 255, 0)));
    ASSERT_TRUE(both.dominantColor);
    EXPECT_NEAR(both.dominantColor->hslHueF(), 0.0, 0.01);
    // Pure red already has a lightness of 0.5 and keeps it, but its full saturation of 1.0 is
    // brought down to 0.85.
    EXPECT_NEAR(both.dominantColor->lightnessF(), 0.5, 0.01);
    EXPECT_NEAR(both.dominantColor->hslSaturationF(), 0.85, 0.01);
    // The content key samples long inputs and differs with the length.
    EXPECT_NE(showcaseStatsKey(QByteArray(5000, 'a')), showcaseStatsKey(QByteArray(5001, 'a')));
}

QByteArray pngOf(const QImage& image) {
    QByteArray bytes;
    // The buffer writes straight into the byte array that is returned.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A core whose answers are plain public fields. Each call returns the fields as they stand at that
// moment, so a test changes what the next load sees by assigning to them first.
class ShowcaseCore : public testing::FakeCoreApi {
  public:
    std::vector<wire::UserProfile> profiles;
    std::vector<wire::ShowcaseAsset> assets;
    int assetReads = 0;
    ApiResult<wire::ops::GetAllProfilesLight> coreApiStorageGetAllProfilesLight(
        wire::ops::GetAllProfilesLight::Args) override {
        // The list is passed as a parameter and not captured. A coroutine keeps its by-value
        // parameters in its own frame, whereas captures live in the lambda object, which is a
        // temporary here and gone before the task may be awaited. The other two answers are built
        // the same way.
        return [](std::vector<wire::UserProfile> p) -> QCoro::Task<wire::List<wire::UserProfile>> {
            co_return wire::List<wire::UserProfile>(std::move(p));
        }(profiles);
    }
    std::map<std::string, QByteArray> emotes;  // the asset store by hash
    ApiResult<wire::ops::GetEmoteBytes> coreApiEmotesGetEmoteBytes(
        wire::ops::GetEmoteBytes::Args a) override {
        // A hash that is not in the store gives an empty optional, an answer and not an error.
        std::optional<wire::Bytes> out;
        if (const auto it = emotes.find(a.hash); it != emotes.end())
            out = wire::Bytes(std::vector<std::uint8_t>(it->second.begin(), it->second.end()));
        return
            [](std::optional<wire::Bytes> b) -> QCoro::Task<std::optional<wire::Bytes>> { co_return b; }(out);
    }
    ApiResult<wire::ops::GetShowcaseAssets> coreApiShowcaseGetShowcaseAssets(
        wire::ops::GetShowcaseAssets::Args) override {
        ++assetReads;
        return [](std::vector<wire::ShowcaseAsset> a) -> QCoro::Task<wire::List<wire::ShowcaseAsset>> {
            co_return wire::List<wire::ShowcaseAsset>(std::move(a));
        }(assets);
    }
};

// Lets the cards be built with a navigator while every request to open a screen is ignored, so no
// other screen gets in the way.
struct NoNavigation : ShellNavigator {
    void open(const ScreenRoute&) override {}
};

wire::ShowcaseAsset assetOf(const std::string& hash, const QByteArray& bytes) {
    wire::ShowcaseAsset asset;
    asset.hash = hash;
    asset.bytes = wire::Bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    return asset;
}

// Holds one application state and one window for each test. The state is a member and so exists
// before SetUp runs. What has to come first is that the fake core is installed before a test loads
// anything.
class ShowcaseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TarvexTheme::setApplicationTheme(TarvexTheme::dark());
        core = &testing::FakeCoreApi::install<ShowcaseCore>();
        window.resize(1300, 900);
        window.show();
    }
    // Goes through the real parser, so the tests use blocks in their stored form. A text that is
    // not valid JSON throws and fails the test.
    ShowcaseBlock block(const char* json) { return ShowcaseBlock::fromJson(OrderedJson::parse(json)); }
    // Points to the fake that install returned. The fixture only uses it and does not delete it.
    ShowcaseCore* core = nullptr;
    AppState app;
    NoNavigation navigator;
    // Declared last and so destroyed first: the widgets inside it go before the state and the
    // navigator they were built with.
    QWidget window;
};

TEST_F(ShowcaseTest, EachKnownBlockGivesACardAndAGameOpensItsCard) {
    // The only picture on hand is the cover "cv". The artwork names a hash that is not here, so
    // both the found and the missing case occur on one board.
    const ShowcaseAssets assets{{"cv", testing::gifWithDelays({5}).toStdString()}};
    const std::vector<ShowcaseBlock> blocks = {
        block(R"({"t": "text", "d": {"title": "Hello", "body": "**hi**"}})"),
        block(R"({"t": "now_playing", "d": {"name": "Drift", "year": 2021, "cover": "cv"}})"),
        block(
            R"({"t": "favorite_game", "d": {"name": "Orbit", "blurb": "Loved it", "details": {"genres": ["Puzzle"]}}})"),
        block(R"({"t": "game_shelf", "d": {"games": [{"name": "One"}, 7, {"name": "Two"}]}})"),
        block(R"({"t": "artwork", "d": {"image": "missing", "caption": "Mine"}})"),
        block(R"({"t": "someday", "d": {}})"),
    };
    auto* column = new ShowcaseBoardColumn(blocks, assets, &window);
    column->show();
    EXPECT_EQ(column->cardCount(), 5);  // the unknown kind gives none
    QStringList titles;
    for (auto* title : column->findChildren<QLabel*>("showcaseBlockTitle")) titles << title->text();
    // There are five cards but four titles, because the artwork card carries no title label. The
    // text card shows its own title, the others the name of their kind, all in capitals.
    EXPECT_EQ(titles, (QStringList{"HELLO", "NOW PLAYING", "FAVORITE GAME", "GAME SHELF"}));
    EXPECT_EQ(column->findChildren<TarvexPressable*>("showcaseGame").size(),
              4);  // two games, two on the shelf
    EXPECT_TRUE(column->findChild<QWidget*>("artworkPlaceholder"));
    // Four games are shown and only the first has a cover, so three get the placeholder. The 7 on
    // the shelf is no game and leaves no gap.
    EXPECT_EQ(column->findChildren<QWidget*>("gameCoverPlaceholder").size(), 3);

    // The favourite game opens its card with the owner's words and its tags.
    auto pressables = column->findChildren<TarvexPressable*>("showcaseGame");
    TarvexPressable* favourite = nullptr;
    for (auto* p : pressables)
        if (p->accessibleName() == "View Orbit details") favourite = p;
    // The game is found by its accessible name, since the four pressables share one object name.
    ASSERT_TRUE(favourite);
    QTest::mouseClick(favourite, Qt::LeftButton);
    // The game card opens over the window and not inside the column, so it is looked for from the
    // window.
    ASSERT_TRUE(waitUntil([&] { return window.findChild<QWidget*>("gameCard") != nullptr; }));
    auto* card = window.findChild<QWidget*>("gameCard");
    EXPECT_EQ(card->findChild<QLabel*>("gameName")->text(), "Orbit");
    EXPECT_TRUE(card->findChild<QLabel*>("gameBlurb")->text().contains("Loved it"));
    EXPECT_TRUE(card->findChild<QWidget*>("gameTags"));
    EXPECT_FALSE(window.findChild<QWidget*>("gameSidePanel"));  // nothing for a side panel
}

TEST_F(ShowcaseTest, TheCompactCardLeadsToTheFullProfileWithTheShowcase) {
    wire::UserProfile profile{};
    profile.peerId = kOwner;
    profile.displayName = "Ada";
    ShowcaseBoard board;
    board.left = {block(R"({"t": "text", "d": {"title": "Left", "body": "x"}})")};
    board.right = {block(R"({"t": "artwork", "d": {"image": "art"}})")};
    // The board travels inside the profile as encoded text, while the pictures it names come
    // separately through the assets.
    profile.showcaseBoard = board.encode();
    core->profiles = {profile};
    core->assets = {assetOf("art", testing::gifWithDelays({5}))};
    testing::awaitTask(app.profileProvider().loadAll());

    QWidget* popup = showProfileCardPopup(app, navigator, &window, {20, 20}, false, {kOwner, {}, {}, {}});
    // Going on to the full profile may delete the popup. The guarded pointer turns null in that
    // case, so the check after the click accepts a popup that is gone as well as one that is
    // hidden.
    QPointer<QWidget> popupRef(popup);
    ASSERT_TRUE(popup->findChild<TarvexButton*>("viewShowcase"));
    auto* expand = popup->findChild<QWidget*>("profileExpand");
    ASSERT_TRUE(expand);
    QTest::mouseClick(expand, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window.findChild<QWidget*>("profileDialog") != nullptr; }));
    EXPECT_TRUE(!popupRef || !popupRef->isVisible());
    auto* dialog = window.findChild<QWidget*>("profileDialog");
    // The pictures arrive after the dialog is up, so the image is waited for before the panels are
    // counted.
    ASSERT_TRUE(waitUntil([&] { return dialog->findChild<QWidget*>("artworkImage") != nullptr; }));
    // One panel for each side of the board that has blocks.
    EXPECT_EQ(dialog->findChildren<QWidget*>("showcasePanel").size(), 2);
    auto* full = dialog->findChild<ProfileCardBody*>();
    ASSERT_TRUE(full);
    // The full profile already shows the showcase, so the button that leads there is on the
    // compact card only.
    EXPECT_FALSE(full->findChild<TarvexButton*>("viewShowcase"));
    EXPECT_TRUE(full->findChild<QWidget*>("profileClose"));

    // A new board from the person follows while the dialog is open.
    profile.showcaseBoard = ShowcaseBoard{board.left, {}}.encode();
    // The new board has nothing on its right side. It reaches the open dialog only through the
    // next load, and the empty side then loses its panel, so the count goes from 2 to 1.
    core->profiles = {profile};
    testing::awaitTask(app.profileProvider().loadAll());
    ASSERT_TRUE(waitUntil([&] { return dialog->findChildren<QWidget*>("showcasePanel").size() == 1; }));
}

TEST_F(ShowcaseTest, TheExpandedStyleOpensTheFullProfileAtOnce) {
    // The style is read when the card is opened, so it has to be set before the opener runs.
    testing::awaitTask(app.profileCardStyleProvider().setStyle(ProfileCardStyle::expanded));
    ScreenRegistry registry;
    // Registers the opener the way the program does. The call below then looks it up by the kind
    // of route, so the registration is tested along with the style.
    registerProfileCard(registry);
    ScreenContext context{app, navigator};
    (*registry.opener(RouteKind::peerCard))(ScreenRoute::of(RouteKind::peerCard, {}, kOwner), context,
                                            &window);
    EXPECT_FALSE(window.findChild<QWidget*>("profileCardPopup"));
    ASSERT_TRUE(waitUntil([&] { return window.findChild<QWidget*>("profileDialog") != nullptr; }));
    // The dialog's card holds the whole content, also when it was rebuilt while shown (here for a
    // resized window).
    QTest::qWait(TarvexDialogRoute::kTransitionMs + 50);
    window.resize(1200, 900);
    // Gives the event loop time to rebuild the content for the new width before it is measured.
    QTest::qWait(50);
    // Looked up only after the resize, because a rebuild may have replaced the widgets that were
    // there before.
    QWidget* content = window.findChild<QWidget*>("profileDialog");
    // The content may sit several parents below the dialog. The climb ends at the dialog or at
    // null, and the assertion after it catches null.
    auto* dialog = content->parentWidget();
    while (dialog && !qobject_cast<TarvexDialog*>(dialog)) dialog = dialog->parentWidget();
    ASSERT_TRUE(dialog);
    // The dialog may be taller than the content wants, but not shorter, or part of the card would
    // be cut off.
    EXPECT_GE(dialog->height(), content->findChild<ProfileCardBody*>()->sizeHint().height());
}

// The card takes its accent from the cover's dominant colour; a monochrome logo with transparent
// parts is drawn as a silhouette in the text colour.
TEST_F(ShowcaseTest, TheGameCardTakesItsAccentFromTheCoverAndDrawsLogosByTheirColours) {
    QImage cover(60, 80, QImage::Format_RGB32);
    cover.fill(QColor(20, 40, 220));
    // A clear field of 40 by 40 with a near-black square of 20 by 20 in the middle: three quarters
    // transparent and without colour, which is what a silhouette needs.
    QImage logo(40, 40, QImage::Format_ARGB32);
    logo.fill(Qt::transparent);
    for (int y = 10; y < 30; ++y)
        for (int x = 10; x < 30; ++x) logo.setPixelColor(x, y, QColor(10, 10, 10));
    const ShowcaseAssets assets{{"logo", pngOf(logo).toStdString()}};
    ShowcaseGame game;
    game.name = "Blue Harbour";
    // The cover travels as bytes in the game itself, whereas the company logo is named by its key
    // among the assets.
    game.cover = pngOf(cover).toStdString();
    game.details = *GameDetails::fromJson(OrderedJson::parse(
        R"({"metacritic": 80, "companies": [{"name": "Dock Works", "logo": "logo"}], "genres": ["Sailing"]})"));
    showGameCardDialog(&window, game, assets);
    ASSERT_TRUE(waitUntil([&] { return window.findChild<QWidget*>("gameCard") != nullptr; }));
    auto* card = window.findChild<QWidget*>("gameCard");
    // The accent is worked out after the card is already there, so the property is waited for.
    ASSERT_TRUE(waitUntil([&] { return card->property("accent").isValid(); }));
    // Only the hue is compared, because lightness and saturation may be brought into range on the
    // way. For this blue the hue is 234 degrees, about 0.65.
    EXPECT_NEAR(card->property("accent").value<QColor>().hslHueF(), QColor(20, 40, 220).hslHueF(), 0.02);

    auto* drawn = window.findChild<QWidget*>("companyLogo");
    ASSERT_TRUE(drawn);
    const QColor ink = TarvexTheme::applicationTheme().textPrimary;
    // The centre of the logo falls inside the dark square. Drawn in its own colours the pixel
    // would be (10, 10, 10), so the text colour there proves that it was recoloured.
    EXPECT_TRUE(waitUntil([&] {
        const QImage shot = drawn->grab().toImage();
        return shot.pixelColor(shot.width() / 2, shot.height() / 2).rgb() == ink.rgb();
    }));
}

// An uploaded animated frame plays while the avatar is hovered, as a still otherwise.
TEST_F(ShowcaseTest, AnAnimatedFramePlaysOnHover) {
    const QString hash(64, QChar('f'));
    wire::UserProfile profile{};
    profile.peerId = kOwner;
    profile.avatarFrame = hash.toStdString();
    core->profiles = {profile};
    testing::awaitTask(app.profileProvider().loadAll());
    // The frame is stored under the same hash that the profile names. Two frames make it an
    // animation that can be told from a still.
    core->emotes[hash.toStdString()] = testing::gifWithDelays({5, 5});
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    TarvexAvatar* avatar = boundPeerAvatar(app, kOwner, 64, &window);
    avatar->show();
    // The frame's bytes have to be there first. Otherwise the check that nothing plays would pass
    // simply because nothing had been loaded.
    ASSERT_TRUE(waitUntil([&] { return avatarFrameProvider(app).bytesOf(hash).has_value(); }));
    // The frame plays in the layer laid over the avatar, which reaches beyond its edge.
    const auto animationOf = [](TarvexAvatar* a) {
        // No layer and a layer that shows a still both give null, so the one test for null tells
        // whether the frame is playing.
        QWidget* layer = a->frameLayer();
        return layer ? layer->findChild<AnimatedGifImage*>() : nullptr;
    };
    const auto playing = [&] { return animationOf(avatar) != nullptr; };
    QEvent leave(QEvent::Leave);
    // Sent first so that the avatar starts out as not hovered, wherever the real pointer happens
    // to be.
    QApplication::sendEvent(avatar, &leave);
    EXPECT_FALSE(playing());
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(avatar, &enter);
    // The event is delivered directly, so the player has to exist at once. Its frames may take
    // longer to be read, and their count is waited for on the next line.
    ASSERT_TRUE(playing());
    ASSERT_TRUE(waitUntil([&] { return animationOf(avatar)->frameCount() == 2; }));
    // The frame is meant to surround the picture, so its player has to be wider than the avatar.
    EXPECT_GT(animationOf(avatar)->width(), avatar->width());
    QApplication::sendEvent(avatar, &leave);
    EXPECT_TRUE(waitUntil([&] { return !playing(); }));
    // An avatar that always animates (the profile card's) plays without hover.
    TarvexAvatar* card = boundPeerAvatar(app, kOwner, 64, &window, true);
    card->show();
    EXPECT_TRUE(waitUntil([&] { return animationOf(card) != nullptr; }));
}

// An avatar made while only the peer id is known takes the person's initials once their profile
// arrives (a friend whose name came after their row was built).
TEST_F(ShowcaseTest, AnAvatarMadeBeforeTheProfileTakesTheNamesInitials) {
    TarvexAvatar* avatar = boundPeerAvatar(app, kOwner, 44, &window);
    // The initials taken from the id must differ from "BO", or the check at the end would prove
    // nothing.
    EXPECT_NE(avatar->initials(), "BO");
    wire::UserProfile profile{};
    profile.peerId = kOwner;
    profile.displayName = "Bob";
    core->profiles = {profile};
    testing::awaitTask(app.profileProvider().loadAll());
    // There is no wait here: once the load has finished, the existing avatar must already have the
    // new initials without being built again.
    EXPECT_EQ(avatar->initials(), "BO");
}

}  // namespace profile_showcase_test
}  // namespace tarvex
