// The outside catalogues (GIFs and stickers, emotes), the Twitch status and the game catalogue,
// through the bridge and the test build of the core library, with the catalogues served from a
// small web server on loopback.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "bridge/api/emotes.h"
#include "bridge/api/gifs.h"
#include "bridge/api/showcase.h"
#include "bridge/api/stickers.h"
#include "bridge/api/storage.h"
#include "bridge/api/twitch.h"
#include "core_error_of.h"
#include "image_fixtures.h"
#include "loopback_web_server.h"
#include "testing_core.h"

namespace tarvex {
namespace core_catalogues_test {

using testing::awaitTask;
using ::testing::ElementsAre;
using testing::errorOf;
using ::testing::HasSubstr;

const std::string kJson = "Content-Type: application/json\r\n";
const std::string kGif = "Content-Type: image/gif\r\n";

// Measures a returned image by decoding it. fitSide is 4096, far above the 512 pixels expected of
// showcase images, so the fit limit does not touch the height that is measured.
std::uint32_t heightOf(const wire::Bytes& image) {
    corelib::ImageLimits limits;
    limits.fitSide = 4096;
    return corelib::decodeImage(image.items(), limits).height;
}

std::vector<bool> permitted(const std::vector<std::string>& urls) {
    const auto answers = awaitTask(api::gifMediaUrlsPermitted(wire::List<std::string>(urls)));
    return {answers.begin(), answers.end()};
}

class CatalogueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Both addresses are in the environment before the core opens, so it cannot start out with
        // other ones.
        setenv("TARVEX_GIF_API_BASE", _server.url("/api/").c_str(), 1);
        setenv("TARVEX_FFZ_API_BASE", _server.url("/ffz/").c_str(), 1);
        // A failed ASSERT inside open() would leave that function alone; the macro carries the
        // stop on to SetUp.
        ASSERT_NO_FATAL_FAILURE(_core.open());
    }

    // One catalogue item whose three renditions lie under `base`.
    static std::string item(const std::string& id, const std::string& title, const std::string& base) {
        // The id is written without quotes and so arrives as a JSON number, while the tests expect
        // it back as text. The hd rendition is 64 by 48 and the smaller two are 32 by 24, which
        // shows whose size is reported.
        return R"({"id":)" + id + R"(,"title":")" + title + R"(","file":{)" + R"("hd":{"gif":{"url":")" +
               base + "/full/" + id + R"(.gif","width":64,"height":48}},)" + R"("sm":{"gif":{"url":")" +
               base + "/small/" + id + R"(.gif","width":32,"height":24},)" + R"("jpg":{"url":")" + base +
               "/still/" + id + R"(.jpg","width":32,"height":24}}}})";
    }

    static std::string page(const std::vector<std::string>& items, bool hasNext) {
        std::string list;
        for (const auto& i : items) list += (list.empty() ? "" : ",") + i;
        // The page number is fixed at 1; the search test asks for page 2 and expects 2 back, so
        // the result carries the number that was asked for.
        return R"({"result":true,"data":{"data":[)" + list + R"(],"current_page":1,"has_next":)" +
               (hasNext ? "true" : "false") + "}}";
    }

    void useOwnKey() {
        awaitTask(api::setGifApiKey(std::optional<std::string>(" testkey_123 ")));
        awaitTask(api::setGifMediaHosts(wire::List<std::string>{"127.0.0.1"}));
    }

    std::string origin() const { return _server.url(""); }
    std::string otherOrigin() const { return "http://localhost:" + std::to_string(_server.port()); }

    // Declared before the core, so the server is built first and destroyed last and is there for
    // as long as the core may call it.
    testing::WebServer _server;
    testing::TestingCore _core;
};

TEST_F(CatalogueTest, SettingsRefuseBadValuesAndKeepThePreviousOnes) {
    EXPECT_THAT(awaitTask(api::gifRatings()).items(), ElementsAre("g", "pg", "pg-13", "r"));
    EXPECT_THAT(awaitTask(api::defaultGifMediaHosts()).items(), ElementsAre("klipy.com"));
    EXPECT_TRUE(permitted({}).empty());

    // Proxy mode: only media under the proxy's base.
    awaitTask(api::setGifProxyUrl(std::optional<std::string>(" https://gifs.example/base ")));
    // A refused address must leave the saved one in force: the next check still accepts media
    // under the https base.
    EXPECT_THAT(errorOf(api::setGifProxyUrl(std::optional<std::string>("http://gifs.example/"))),
                HasSubstr("must begin with https://"));
    EXPECT_THAT(permitted({"https://gifs.example/base/m/a.still.png", "https://static.klipy.com/a.gif"}),
                ElementsAre(true, false));

    // Direct mode ignores the proxy and loads from the default hosts and their subdomains.
    for (const char* key : {"", "   ", "short", "has spaces in it"})
        EXPECT_THAT(errorOf(api::setGifApiKey(std::optional<std::string>(key))),
                    HasSubstr("not a Klipy API key"))
            << key;
    awaitTask(api::setGifApiKey(std::optional<std::string>("testkey_123")));
    // A host matches if it is an allowed name or ends in a dot and that name: static.klipy.com
    // passes, while klipy.com.evil.example merely begins with it. Text that is no address is
    // answered with false, not with an error.
    EXPECT_THAT(permitted({"https://static.klipy.com/a.gif", "https://klipy.com.evil.example/a.gif",
                           "https://gifs.example/base/m/a.still.png", "not an address"}),
                ElementsAre(true, false, false, false));

    // One bad entry refuses the whole list: media.example, valid by itself, is not taken over, and
    // the default hosts stay in force.
    for (const char* host : {"bad host", "-lead.example", "", "a..b"})
        EXPECT_THAT(errorOf(api::setGifMediaHosts(wire::List<std::string>{"media.example", host})),
                    HasSubstr("not a valid host name"))
            << host;
    EXPECT_THAT(permitted({"https://static.klipy.com/a.gif"}), ElementsAre(true));
    // The entry is trimmed and lower-cased, and the list replaces the default hosts, so klipy.com
    // is refused until the empty list below brings it back.
    awaitTask(api::setGifMediaHosts(wire::List<std::string>{" Media.Example "}));
    EXPECT_THAT(permitted({"https://cdn.media.example/a.gif", "https://static.klipy.com/a.gif"}),
                ElementsAre(true, false));
    awaitTask(api::setGifMediaHosts(wire::List<std::string>{}));
    EXPECT_THAT(permitted({"https://cdn.media.example/a.gif", "https://static.klipy.com/a.gif"}),
                ElementsAre(false, true));

    // Back to the proxy, which was kept.
    awaitTask(api::setGifApiKey(std::optional<std::string>()));
    EXPECT_THAT(permitted({"https://gifs.example/base/m/a.still.png"}), ElementsAre(true));
}

TEST_F(CatalogueTest, WithoutAKeyOrAProxyTheCatalogueSaysWhatIsMissing) {
    EXPECT_THAT(errorOf(api::gifTrending(1u, std::string("pg-13"))), HasSubstr("no GIF source is set"));
    EXPECT_THAT(errorOf(api::stickerSearch(std::string("cat"), 1u, std::string("pg-13"))),
                HasSubstr("no GIF source is set"));
    EXPECT_THAT(
        errorOf(api::gifFetchAndStore(std::string("1"), std::optional<std::string>(origin() + "/a.gif"))),
        HasSubstr("no GIF source is set"));
    // None of the three calls reached the server, not even the one given a full media address.
    EXPECT_TRUE(_server.requests().empty());
}

TEST_F(CatalogueTest, SearchReadsTheCataloguesPageAndDropsMediaFromOtherHosts) {
    useOwnKey();
    _server.serve("/api/testkey_123/gifs/search",
                  {200, kJson,
                   page({item("101", "Cat nap", origin()), item("102", "Elsewhere", otherOrigin())}, true)});
    const auto result = awaitTask(api::gifSearch(std::string("cats & dogs"), 2u, std::string("pg-13")));
    // The ampersand has to go out as %26; sent bare it would end q and start another parameter.
    EXPECT_THAT(
        _server.requests(),
        ElementsAre("/api/testkey_123/gifs/search?q=cats%20%26%20dogs&page=2&per_page=24&rating=pg-13"));
    // Item 102 has its media on localhost, which is not allowed, so one of the two served items is
    // left; the blocked host is remembered for the list checked below.
    ASSERT_EQ(result.items.size(), 1u);
    const auto& gif = result.items[0];
    EXPECT_EQ(gif.id, "101");
    EXPECT_EQ(gif.title, "Cat nap");
    EXPECT_EQ(gif.width, 64u);
    EXPECT_EQ(gif.height, 48u);
    EXPECT_EQ(gif.stillUrl, origin() + "/still/101.jpg");
    EXPECT_EQ(gif.smallUrl, origin() + "/small/101.gif");
    EXPECT_EQ(gif.fullUrl, origin() + "/full/101.gif");
    EXPECT_EQ(result.page, 2u);
    EXPECT_TRUE(result.hasMore);
    // Zero stands for a catalogue that is not holding requests back; the rate-limit test gets a
    // time in the future here.
    EXPECT_EQ(result.busyUntil, 0);
    EXPECT_THAT(awaitTask(api::gifBlockedMediaHosts()).items(), ElementsAre("localhost"));

    _server.serve("/api/testkey_123/stickers/trending", {200, kJson, page({}, false)});
    const auto stickers = awaitTask(api::stickerTrending(1u, std::string("g")));
    EXPECT_TRUE(stickers.items.empty());
    EXPECT_FALSE(stickers.hasMore);
    EXPECT_EQ(_server.requests().back(), "/api/testkey_123/stickers/trending?page=1&per_page=24&rating=g");

    EXPECT_THAT(errorOf(api::gifTrending(1u, std::string("nc-17"))), HasSubstr("unknown content rating"));
    EXPECT_THAT(errorOf(api::gifTrending(0u, std::string("g"))), HasSubstr("no such page"));
    EXPECT_THAT(errorOf(api::gifSearch(std::string("  "), 1u, std::string("g"))),
                HasSubstr("the search is empty"));
    // A 200 answer is no proof of a usable page; a body that is not JSON becomes an error, not an
    // empty result.
    _server.serve("/api/testkey_123/gifs/trending", {200, kJson, "<html>not json</html>"});
    EXPECT_THAT(errorOf(api::gifTrending(1u, std::string("g"))), HasSubstr("cannot read"));
}

TEST_F(CatalogueTest, ARateLimitedCatalogueAnswersAnEmptyBusyPage) {
    useOwnKey();
    // Status 429 is an expected state and not an error: the call succeeds with no items and a time
    // until which to wait. The 500 served further down does become an error.
    _server.serve("/api/testkey_123/gifs/trending", {429, kJson, R"({"result":false})"});
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const auto result = awaitTask(api::gifTrending(1u, std::string("pg")));
    EXPECT_TRUE(result.items.empty());
    EXPECT_GT(result.busyUntil, now);
    _server.serve("/api/testkey_123/gifs/trending", {500, kJson, "{}"});
    EXPECT_THAT(errorOf(api::gifTrending(1u, std::string("pg"))), HasSubstr("answered 500"));
}

TEST_F(CatalogueTest, TheChosenMediaIsStoredByItsHashOnlyFromAllowedHosts) {
    useOwnKey();
    const auto gif = corelib::testing::gifOf(40, 30, 3);
    _server.serve("/full/7.gif", {200, kGif, std::string(gif.begin(), gif.end())});

    const auto stored = awaitTask(
        api::gifFetchAndStore(std::string("7"), std::optional<std::string>(origin() + "/full/7.gif")));
    EXPECT_EQ(stored.width, 40u);
    EXPECT_EQ(stored.height, 30u);
    EXPECT_TRUE(stored.animated);
    // The picture is found through the emote call, so GIFs and emotes share one store addressed by
    // hash.
    EXPECT_TRUE(awaitTask(api::getEmoteBytes(stored.hash)).has_value());
    const auto sticker = awaitTask(
        api::stickerFetchAndStore(std::string("7"), std::optional<std::string>(origin() + "/full/7.gif")));
    EXPECT_TRUE(sticker.animated);

    const std::string elsewhere = otherOrigin() + "/full/7.gif";
    EXPECT_THAT(errorOf(api::gifFetchAndStore(std::string("7"), std::optional<std::string>(elsewhere))),
                HasSubstr("media from localhost is not allowed"));
    EXPECT_THAT(awaitTask(api::gifBlockedMediaHosts()).items(), ElementsAre("localhost"));
    // A redirect does not lead around the allowed hosts.
    _server.serve("/hop.gif", {302, "Location: " + elsewhere + "\r\n", ""});
    const auto asked = _server.requests().size();
    EXPECT_THAT(
        errorOf(api::gifFetchAndStore(std::string("7"), std::optional<std::string>(origin() + "/hop.gif"))),
        HasSubstr("redirects to localhost, which is not allowed"));
    // Just the hop itself was fetched. Had the core followed the redirect and refused afterwards,
    // the count would have risen by two.
    EXPECT_EQ(_server.requests().size(), asked + 1);
    EXPECT_THAT(errorOf(api::gifFetchAndStore(std::string("7"), std::optional<std::string>())),
                HasSubstr("media address is missing"));
    // The address is allowed here, so the refusal is due to the id, which must not carry path
    // parts.
    EXPECT_THAT(errorOf(api::gifFetchAndStore(std::string("../7"),
                                              std::optional<std::string>(origin() + "/full/7.gif"))),
                HasSubstr("not a catalogue item id"));

    // Allowing the host takes it off the blocked list.
    awaitTask(api::setGifMediaHosts(wire::List<std::string>{"127.0.0.1", "localhost"}));
    EXPECT_TRUE(awaitTask(api::gifBlockedMediaHosts()).empty());
}

TEST_F(CatalogueTest, TheEmoteCataloguesGlobalListAndSearch) {
    // Of three emotes one may come through: 26 has no picture, and 99 is in set 4, which
    // default_sets does not name.
    _server.serve(
        "/ffz/set/global",
        {200, kJson,
         R"({"default_sets":[3],"sets":{"3":{"emoticons":[)"
         R"({"id":25,"name":"Kappa","owner":{"name":"ffz","display_name":"FFZ"},"urls":{"1":"//cdn.example/25/1","4":"https://cdn.example/25/4"},"usage_count":9},)"
         R"({"id":26,"name":"NoPicture","urls":{}}]},)"
         R"("4":{"emoticons":[{"id":99,"name":"NotDefault","urls":{"1":"https://cdn.example/99/1"}}]}}})"});
    const auto global = awaitTask(api::ffzGlobal());
    ASSERT_EQ(global.size(), 1u);
    EXPECT_EQ(global[0].id, 25);
    EXPECT_EQ(global[0].name, "Kappa");
    // display_name wins over name; the search below has an owner with name alone and falls back to
    // it.
    EXPECT_EQ(global[0].owner, "FFZ");
    // The picture under 4 is taken in preference to the one under 1.
    EXPECT_EQ(global[0].imageUrl, "https://cdn.example/25/4");

    _server.serve("/ffz/emotes",
                  {200, kJson,
                   R"({"emoticons":[{"id":7,"name":"pog","owner":{"name":"someone"},)"
                   R"("urls":{"1":"//cdn.example/7/1"},"animated":{"1":"https://cdn.example/7/anim"}}]})"});
    const auto found = awaitTask(api::ffzSearch(std::string(" pog champ ")));
    EXPECT_EQ(_server.requests().back(), "/ffz/emotes?q=pog%20champ&sort=count-desc&per_page=50");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].owner, "someone");
    // An entry with an animated map takes its picture from there and not from urls, and extraFlag
    // is expected true for it.
    EXPECT_EQ(found[0].imageUrl, "https://cdn.example/7/anim");
    EXPECT_TRUE(found[0].extraFlag);
    EXPECT_THAT(errorOf(api::ffzSearch(std::string(" "))), HasSubstr("the search is empty"));
    _server.serve("/ffz/emotes", {503, kJson, "{}"});
    EXPECT_THAT(errorOf(api::ffzSearch(std::string("pog"))), HasSubstr("answered 503"));
}

TEST_F(CatalogueTest, TwitchReportsNoLinkedAccountAndSignInNamesTheMissingClientId) {
    EXPECT_FALSE(awaitTask(api::twitchIsConnected()));
    EXPECT_FALSE(awaitTask(api::twitchGetUserId()).has_value());
    EXPECT_FALSE(awaitTask(api::twitchGetUsername()).has_value());
    awaitTask(api::twitchDisconnect());
    EXPECT_THAT(errorOf(api::twitchEnsureToken()), HasSubstr("no Twitch account is linked"));
    EXPECT_THAT(errorOf(api::twitchGenerateProof(std::string("1234"))),
                HasSubstr("no Twitch account is linked"));
    EXPECT_THAT(errorOf(api::twitchStartDeviceFlow()), HasSubstr("no Twitch client id is configured"));
    EXPECT_THAT(errorOf(api::twitchStartDeviceFlow()), HasSubstr("twitch_client_id"));
}

TEST_F(CatalogueTest, ShowcaseImagesAreStoredAndTheGameCatalogueNamesItsSetting) {
    const auto png = corelib::testing::pngOf(2000, 1000);
    const auto artwork = awaitTask(api::processShowcaseArtwork(wire::Bytes(png)));
    const auto bytes = awaitTask(api::getEmoteBytes(artwork.hash));
    ASSERT_TRUE(bytes.has_value());
    EXPECT_TRUE(bytes->sameItems(artwork.bytes));
    // 2000 by 1000 is brought down to a height of 512; the 900 by 1200 cover below ends at the
    // same height.
    EXPECT_EQ(heightOf(artwork.bytes), 512u);
    EXPECT_THAT(errorOf(api::processShowcaseArtwork(wire::Bytes(std::vector<std::uint8_t>{1, 2, 3}))),
                HasSubstr("not a PNG, JPEG, GIF or WebP"));

    const auto cover = corelib::testing::pngOf(900, 1200);
    _server.serve("/cover.png",
                  {200, "Content-Type: image/png\r\n", std::string(cover.begin(), cover.end())});
    const auto fetched = awaitTask(api::showcaseFetchCover(_server.url("/cover.png")));
    EXPECT_EQ(heightOf(fetched.bytes), 512u);
    EXPECT_TRUE(awaitTask(api::showcaseFetchKeyArt(_server.url("/cover.png"))).bytes.size() > 0);
    EXPECT_THAT(errorOf(api::showcaseFetchCover(_server.url("/missing.png"))), HasSubstr("answered 404"));

    // An empty id and the core's own id both give an empty result before any assets exist, while
    // text that is no peer id is an error.
    EXPECT_TRUE(awaitTask(api::getShowcaseAssets(std::string())).empty());
    EXPECT_TRUE(awaitTask(api::getShowcaseAssets(_core.peerId)).empty());
    EXPECT_THAT(errorOf(api::getShowcaseAssets(std::string("../../etc"))), HasSubstr("not a peer id"));
    EXPECT_THAT(errorOf(api::showcaseGameSearch(std::string("zelda"))),
                HasSubstr("showcase_game_catalogue_url"));
    EXPECT_THAT(errorOf(api::showcaseGameDetails(std::int64_t{7})), HasSubstr("showcase_game_catalogue_url"));
}

TEST_F(CatalogueTest, TheNamedGameCatalogueIsSearchedAndAsked) {
    awaitTask(api::saveSetting(std::string("showcase_game_catalogue_url"), _server.url("/games-api")));
    // Entries without an id or a name are left out; a year out of range and a cover that is not a
    // web address are dropped from their hit.
    _server.serve("/games-api/search",
                  {200, kJson,
                   R"([{"id":7,"name":"Star Harbour","year":2019,"tag":"Remaster","cover":")" +
                       _server.url("/c/7.png") +
                       R"("},{"id":"8","name":"No id"},{"id":9},{"id":10,"name":"Old","year":123456,)"
                       R"("cover":"file:///etc/passwd"}])"});
    const auto hits = awaitTask(api::showcaseGameSearch(std::string(" star harbour ")));
    // The query goes out with its outer blanks, unlike the emote search above, which trims them.
    EXPECT_EQ(_server.requests().back(), "/games-api/search?q=%20star%20harbour%20");
    // Entries 7 and 10 are left: 8 is a string and not a number, and 9 has no name. A bad year or
    // cover costs entry 10 those fields but not its place.
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].id, 7);
    EXPECT_EQ(hits[0].name, "Star Harbour");
    EXPECT_EQ(hits[0].year, std::optional<std::uint32_t>(2019));
    EXPECT_EQ(hits[0].badge, std::optional<std::string>("Remaster"));
    EXPECT_EQ(hits[0].coverUrl, std::optional<std::string>(_server.url("/c/7.png")));
    EXPECT_EQ(hits[1].id, 10);
    EXPECT_FALSE(hits[1].year.has_value());
    EXPECT_FALSE(hits[1].coverUrl.has_value());

    _server.serve(
        "/games-api/games/7",
        {200, kJson, R"({"description":"Ships.","artwork":")" + _server.url("/art/7.png") + R"("})"});
    const auto details = awaitTask(api::showcaseGameDetails(std::int64_t{7}));
    ASSERT_TRUE(details.has_value());
    EXPECT_THAT(details->detailsJson, HasSubstr(R"("description":"Ships.")"));
    EXPECT_EQ(details->keyArt, std::optional<std::string>(_server.url("/art/7.png")));
    // Nothing is served for game 404, and the missing game is an empty answer; the 500 below is an
    // error, so callers can tell the two apart.
    EXPECT_FALSE(awaitTask(api::showcaseGameDetails(std::int64_t{404})).has_value());

    // The list must be the top level of the answer; wrapped in an object it is refused, even when
    // empty.
    _server.serve("/games-api/search", {200, kJson, R"({"games":[]})"});
    EXPECT_THAT(errorOf(api::showcaseGameSearch(std::string("x"))), HasSubstr("not a list of games"));
    _server.serve("/games-api/games/8", {500, kJson, "{}"});
    EXPECT_THAT(errorOf(api::showcaseGameDetails(std::int64_t{8})), HasSubstr("status 500"));
    awaitTask(
        api::saveSetting(std::string("showcase_game_catalogue_url"), std::string("ftp://games.example/")));
    // The ftp address was saved without complaint and is refused at the search, so a stored
    // setting is no sign of a usable address.
    EXPECT_THAT(errorOf(api::showcaseGameSearch(std::string("x"))), HasSubstr("https address"));
}

}  // namespace core_catalogues_test
}  // namespace tarvex
