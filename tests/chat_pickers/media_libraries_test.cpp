// The emote, sticker and GIF holders against a fake core: the request-once rule, the sticker
// lists, the GIF catalogue's cache and shared requests, and the GIF library's rules.

#include <gtest/gtest.h>

#include <QTest>

#include "await_task.h"
#include "app/providers/app_state.h"
#include "picker_core_fake.h"
#include "qstring_printer.h"
#include "wait_for.h"

namespace tarvex::testing {
namespace media_libraries_test {

// Checks the emote, sticker and GIF holders and the GIF catalogue without any widgets, mostly by
// calling them and reading their state. Fixture tests reach the holders through AppState and a
// fake core that counts requests, supplies stored settings and can refuse chosen addresses.
// Catalogue tests build their own GifCatalog around a fetch function, and in one case a clock, so
// that request counts and expiry can be checked without a network or long waits.
class LibraryCoreFake : public PickerCoreFake {
  public:
    // Emote and asset requests share this counter, so a test can see that asking one way also
    // holds back the other.
    int emoteRequests = 0;
    std::vector<std::vector<std::string>> permittedAsked;
    std::set<std::string> refusedUrls;

    ApiResult<wire::ops::RequestEmotes> coreApiEmotesRequestEmotes(wire::ops::RequestEmotes::Args) override {
        ++emoteRequests;
        return done();
    }
    ApiResult<wire::ops::RequestAssets> coreApiEmotesRequestAssets(wire::ops::RequestAssets::Args) override {
        ++emoteRequests;
        return done();
    }
    ApiResult<wire::ops::GifMediaUrlsPermitted> coreApiGifsGifMediaUrlsPermitted(
        wire::ops::GifMediaUrlsPermitted::Args a) override {
        permittedAsked.push_back(a.urls.items());
        std::vector<bool> flags;
        // One flag per address, in the order asked. An address is refused only if it matches a
        // listed one exactly, so with nothing listed all are permitted.
        for (const std::string& url : a.urls) flags.push_back(!refusedUrls.count(url));
        return ready(wire::List<bool>(flags));
    }
};

// The host must end in a slash, as the id is added straight after it. Passing another host gives a
// GIF that is refused or cannot be stored.
wire::GifItem item(const std::string& id, const std::string& host = "https://media.klipy.com/") {
    wire::GifItem i;
    i.id = id;
    i.width = 200;
    i.height = 100;
    i.title = "gif " + id;
    i.smallUrl = host + id + ".webp";
    i.stillUrl = host + id + ".jpg";
    i.fullUrl = host + id + ".gif";
    return i;
}

class LibrariesTest : public ::testing::Test {
  protected:
    void SetUp() override { core = &FakeCoreApi::install<LibraryCoreFake>(); }
    LibraryCoreFake* core = nullptr;
    AppState app;
};

TEST_F(LibrariesTest, AHashIsAskedForOnceUntilItsArrivalClearsTheMark) {
    const QString hash = hashOf('d');
    requestEmoteOnce(hash);
    // The same hash asked for as another kind and with a peer still sends nothing, because the
    // mark belongs to the hash alone.
    requestAssetOnce(hash, "sticker", QString("peer"));
    EXPECT_EQ(core->emoteRequests, 1);
    app.emoteLibrary().onAssetsReceived({hash});
    requestAssetOnce(hash, "gif");
    EXPECT_EQ(core->emoteRequests, 2);
    // The mark is not part of the fixture, so it is cleared here; otherwise the hash would still
    // count as asked for in later tests.
    clearRequestedEmotes({hash});
}

TEST_F(LibrariesTest, StickerRecentsKeepOneEntryPerHashNewestFirst) {
    auto& recents = app.stickerLibrary().stickerRecentsProvider();
    // Fills the list to its limit with distinct, well-formed hashes: the number is padded with
    // zeros to 64 digits, so 7 becomes 63 zeros and a 7.
    for (int i = 0; i < StickerRecentsNotifier::kMaxRecents; ++i)
        recents.noteUsed({QString("%1").arg(i, 64, 10, QChar('0')), 10, 10});
    const QString first = QString("%1").arg(0, 64, 10, QChar('0'));
    // The oldest entry is used again with another size. It moves to the front with the new size
    // and adds no second entry, so the count stays at the limit.
    recents.noteUsed({first, 20, 30});
    ASSERT_EQ(recents.state().size(), std::size_t(StickerRecentsNotifier::kMaxRecents));
    EXPECT_EQ(recents.state().front(), (RecentSticker{first, 20, 30}));
    // A hash not seen before goes in front and pushes the previous first entry to position 1,
    // while the full list drops one to stay at its limit.
    recents.noteUsed({hashOf('e'), 1, 1});
    EXPECT_EQ(recents.state().size(), std::size_t(StickerRecentsNotifier::kMaxRecents));
    EXPECT_EQ(recents.state()[1].h, first);
}

TEST_F(LibrariesTest, StoredStickerListsDropWhatIsInvalid) {
    // Only the first of these four entries is valid. The second has a hash in capitals, the third
    // a width of 0, and the fourth a width of 4097, which is over the limit. Each bad entry is
    // dropped on its own without spoiling the rest.
    core->settings["sticker_recents"] =
        "["
        R"({"h":")" +
        std::string(64, 'a') +
        R"(","w":5,"y":6},)"
        R"({"h":")" +
        std::string(64, 'A') +
        R"(","w":5,"y":6},)"
        R"({"h":")" +
        std::string(64, 'b') +
        R"(","w":0,"y":6},)"
        R"({"h":")" +
        std::string(64, 'c') + R"(","w":4097,"y":6}])";
    // The second name equals the first once trimmed, the third is empty and the fourth is not a
    // string, which leaves Cats and Dogs.
    core->settings["sticker_packs"] = R"(["Cats"," Cats ","",3,"Dogs"])";
    core->settings["sticker_last_tab"] = "klipy";
    awaitTask(app.stickerLibrary().loadCached());
    EXPECT_EQ(app.stickerLibrary().stickerRecentsProvider().state(),
              (std::vector<RecentSticker>{{hashOf('a'), 5, 6}}));
    EXPECT_EQ(app.stickerLibrary().stickerPacksProvider().state(), (QStringList{"Cats", "Dogs"}));
    EXPECT_EQ(app.stickerLibrary().stickerLastTabProvider().state(), QString("klipy"));
}

TEST_F(LibrariesTest, PackNamesAreDeclaredOnceIgnoringCase) {
    auto& packs = app.stickerLibrary().stickerPacksProvider();
    EXPECT_TRUE(packs.declare(" Cats "));
    EXPECT_FALSE(packs.declare("cats"));
    EXPECT_FALSE(packs.declare("   "));
    packs.rename("Cats", "Dogs");
    EXPECT_EQ(packs.state(), QStringList{"Dogs"});
    // Starts at 1 because Dogs already takes one place. The list is then exactly full, so the next
    // name is refused for lack of room and not as a duplicate.
    for (int i = 1; i < StickerPacksNotifier::kMaxPacks; ++i)
        ASSERT_TRUE(packs.declare(QString("p%1").arg(i)));
    EXPECT_FALSE(packs.declare("one more"));
    // Four numbers are too few and give the defaults. With five, the first and the fifth are used,
    // here 7 and 9.
    EXPECT_EQ(StickerLimits::fromList({1, 2, 3, 4}), StickerLimits{});
    EXPECT_EQ(StickerLimits::fromList({7, 0, 0, 0, 9}), (StickerLimits{7, 9}));
}

TEST(GifCatalogue, SharesOneRequestPerPageAndKeepsPagesWhileFresh) {
    int fetches = 0;
    // The catalogue reads this variable as its clock, so moving it forward ages the cached pages
    // at once.
    QDateTime now = QDateTime::currentDateTimeUtc();
    std::vector<std::function<void()>> pending;
    GifCatalog catalog(
        [&](QString, int, QString) -> QCoro::Task<wire::GifPage> {
            ++fetches;
            wire::GifPage page;
            page.items = wire::List<wire::GifItem>{item("a")};
            co_return page;
        },
        [&] { return now; });
    auto first = catalog.page("Cats ", 1, "g");
    // Asked before the first request is awaited. Trimmed and lowered, "Cats " and "cats" are the
    // same search, so both callers get the page from one fetch.
    auto second = catalog.page("cats", 1, "g");
    EXPECT_EQ(awaitTask(std::move(first)).items.size(), 1u);
    EXPECT_EQ(awaitTask(std::move(second)).items.size(), 1u);
    EXPECT_EQ(fetches, 1);
    ASSERT_TRUE(catalog.peek("cats", "g"));

    // One second more than ten minutes: past the life of a trending page, but well within the hour
    // of a search.
    now = now.addSecs(601);
    awaitTask(catalog.page("cats", 1, "g"));  // a search stays fresh for an hour
    EXPECT_EQ(fetches, 1);
    awaitTask(catalog.page("", 1, "g"));
    now = now.addSecs(601);
    awaitTask(catalog.page("", 1, "g"));  // trending for ten minutes
    // One fetch for cats, one for trending, and one more for trending after it expired.
    EXPECT_EQ(fetches, 3);
    EXPECT_EQ(catalog.requestsInFlight(), 0);
}

TEST(GifCatalogue, EmptyPagesAndFailuresAreNotKept) {
    int fetches = 0;
    bool fail = true;
    GifCatalog catalog([&](QString, int, QString) -> QCoro::Task<wire::GifPage> {
        ++fetches;
        if (fail) throw CoreError("could not reach the GIF catalogue: the server answered 500");
        co_return wire::GifPage{};
    });
    EXPECT_THROW(awaitTask(catalog.page("x", 1, "g")), std::exception);
    fail = false;
    awaitTask(catalog.page("x", 1, "g"));
    awaitTask(catalog.page("x", 1, "g"));
    // The failed call, the empty page and the repeat each went out, because neither a failure nor
    // an empty page is cached.
    EXPECT_EQ(fetches, 3);
    EXPECT_EQ(clampGifRating("r", false), "pg-13");
    // The comparison is exact: with false as second argument "r" is lowered to "pg-13", but a
    // capital "R" is passed through unchanged.
    EXPECT_EQ(clampGifRating("R", false), "R");
    EXPECT_EQ(clampGifRating("r", true), "r");
}

// The start-up prefetch warms the first trending page for the rating and hands on the previews
// of its first ten GIFs only; a failed page warms nothing.
TEST(GifCatalogue, PrefetchWarmsTrendingAndTheFirstTenPreviews) {
    bool fail = false;
    QStringList asked;
    GifCatalog catalog([&](QString query, int page, QString rating) -> QCoro::Task<wire::GifPage> {
        asked << query + u'|' + QString::number(page) + u'|' + rating;
        if (fail) throw CoreError("could not reach the GIF catalogue");
        wire::GifPage result;
        std::vector<wire::GifItem> items;
        // Twelve GIFs, two more than are handed on, so that the limit of ten can show.
        for (int i = 0; i < 12; ++i) items.push_back(item(std::to_string(i)));
        result.items = wire::List<wire::GifItem>(items);
        co_return result;
    });
    QStringList warmed;
    catalog.prefetchTrending("pg", [&](const QString& url) { warmed << url; });
    // The prefetch gives the caller nothing to await, so its effect is polled for.
    ASSERT_TRUE(waitUntil([&] { return warmed.size() == 10; }));
    EXPECT_EQ(asked, QStringList{"|1|pg"});
    EXPECT_EQ(warmed.front(), QString::fromStdString(item("0").smallUrl));
    EXPECT_TRUE(catalog.peek("", "pg"));
    // The wait above ends the moment the tenth address arrives; this pause would let an eleventh
    // one show up.
    QTest::qWait(20);
    EXPECT_EQ(warmed.size(), 10);

    fail = true;
    warmed.clear();
    // Another rating is used because the page for "pg" is cached by now and would cause no request
    // that could fail.
    catalog.prefetchTrending("g", [&](const QString& url) { warmed << url; });
    ASSERT_TRUE(waitUntil([&] { return asked.size() == 2; }));
    QTest::qWait(20);
    EXPECT_TRUE(warmed.isEmpty());
    EXPECT_EQ(catalog.requestsInFlight(), 0);
}

TEST_F(LibrariesTest, TheGifLibraryKeepsItsLimitsAndCollectionRules) {
    GifLibraryNotifier& lib = app.gifLibraryProvider();
    lib.noteUsed(item("a"));
    lib.noteUsed(item("b"));
    lib.noteUsed(item("a"));
    ASSERT_EQ(lib.state().recents.size(), 2u);
    // Using a again moves it to the front instead of adding a third entry.
    EXPECT_EQ(lib.state().recents[0].id, "a");

    EXPECT_TRUE(lib.toggleFavorite(item("a")));
    EXPECT_TRUE(lib.toggleFavorite(item("b")));
    const auto col = lib.createCollection(QString(40, u'n'));
    // The first list gets the id "l1", which the calls below rely on. Its name of 40 characters
    // was cut to the limit, while a blank name creates no list.
    ASSERT_EQ(col, QString("l1"));
    EXPECT_EQ(lib.state().collections[0].n.size(), GifLibrary::kMaxNameLength);
    EXPECT_EQ(lib.createCollection("   "), std::nullopt);
    lib.setInCollection("l1", "a", true);
    lib.setInCollection("l1", "b", true);
    lib.setInCollection("l1", "zzz", true);  // not a favourite
    // The list itself stores ids in the order they were added; favouritesIn() is what puts them in
    // the order of the favourites.
    EXPECT_EQ(lib.state().collections[0].g, (QStringList{"a", "b"}));
    // In the favourites' order (b was starred last, so it comes first).
    const auto inCol = lib.state().favoritesIn(QString("l1"));
    ASSERT_EQ(inCol.size(), 2u);
    EXPECT_EQ(inCol[0].id, "b");
    EXPECT_FALSE(lib.toggleFavorite(item("a")));  // unstarred: out of the collection, still recent
    EXPECT_EQ(lib.state().collections[0].g, QStringList{"b"});
    EXPECT_EQ(lib.state().recents.size(), 2u);

    // A plain http address cannot be stored.
    EXPECT_FALSE(lib.toggleFavorite(item("c", "http://media.klipy.com/")));
}

TEST_F(LibrariesTest, StoredGifsAreDecodedOneByOneAndRefusedHostsHidden) {
    // The second GIF has an ftp address and is dropped without losing the first. The first has no
    // "f" field, which is filled in from its id as "f/a".
    const QString stored =
        R"({"recents":[{"id":"a","w":2,"h":1,"t":"","p":"https://m.klipy.com/a.webp","s":"https://m.klipy.com/a.jpg"},)"
        R"({"id":"b","w":2,"h":1,"p":"ftp://x/b","s":"https://m.klipy.com/b.jpg"}],"favorites":[],"collections":[]})";
    const GifLibrary lib = GifLibrary::decode(stored);
    ASSERT_EQ(lib.recents.size(), 1u);
    EXPECT_EQ(lib.recents[0].f, "f/a");
    EXPECT_EQ(GifLibrary::decode("not json"), GifLibrary{});

    GifLibraryNotifier& notifier = app.gifLibraryProvider();
    notifier.noteUsed(item("x", "https://blocked.example/"));
    notifier.noteUsed(item("y"));
    // Only the still picture of x is refused, yet one refused address is enough to hide the whole
    // GIF.
    core->refusedUrls.insert("https://blocked.example/x.jpg");
    awaitTask(notifier.revalidate());
    ASSERT_EQ(notifier.state().visibleRecents().size(), 1u);
    EXPECT_EQ(notifier.state().visibleRecents()[0].id, "y");
    // Hidden is not deleted: both GIFs stay in the library, so x shows again after a later check
    // permits its addresses.
    EXPECT_EQ(notifier.state().recents.size(), 2u);
    core->refusedUrls.clear();
    awaitTask(notifier.revalidate());
    EXPECT_EQ(notifier.state().visibleRecents().size(), 2u);
}

}  // namespace media_libraries_test
}  // namespace tarvex::testing
