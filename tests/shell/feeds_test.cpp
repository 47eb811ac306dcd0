// The service notice and the news feed: their documents' rules as tables, and the
// running application reading them from addresses the user names, served by a loopback web
// server: the banner and the card with their expansion, link and dismissal, the news panel with a
// failed refresh.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

#include "bridge/api/identity.h"
#include "bridge/api/storage.h"
#include "bridge/core_bridge.h"
#include "app/providers/network/feed_address.h"
#include "app/providers/network/news_notifier.h"
#include "app/providers/network/status_notifier.h"
#include "loopback_web_server.h"
#include "on_screen.h"
#include "qstring_printer.h"
#include "running_shell.h"
#include "shell/dashboards/home_dashboard.h"
#include "shell/dashboards/news_panel.h"
#include "shell/strip/server_strip.h"
#include "ui/common/dashboards/status_views.h"
#include "shell/strip/strip_entry.h"
#include "theme/tarvex_theme.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"

namespace tarvex {
namespace feeds_test {

using testing::awaitTask;
using testing::RunningShell;
using testing::waitUntil;

// The core's test build reads http on loopback; the product reads only https.
class TestingCoreLibrary : public ::testing::Environment {
  public:
    // GoogleTest runs this once, before the first test of the program, so the library name and the
    // address rule are settled before a test body or fixture touches the core.
    void SetUp() override {
        CoreBridge::setInstanceLibraryFileName("libtarvex_core_testing.so");
        setPlainFeedAddressesAllowed(true);
    }
};
// The variable exists so that registration happens during static initialisation, before main()
// runs the tests. GoogleTest takes ownership of the environment and deletes it, so nothing here
// may.
const auto* const kTestingCore = ::testing::AddGlobalTestEnvironment(new TestingCoreLibrary);

// Malformed JSON, or JSON that is not an object, gives an empty object instead of an error, so a
// typo in a test's literal shows up as a notice with default fields.
QJsonObject object(const char* json) {
    return QJsonDocument::fromJson(json).object();
}

// Level names match whatever their case and surrounding blanks ("WARNING " is warning), and an
// unknown one such as "degraded" falls back to operational, which announces nothing.
TEST(StatusRules, LevelsUntilAndTheBanner) {
    const struct {
        std::optional<QString> text;
        StatusLevel level;
    } levels[] = {{std::nullopt, StatusLevel::operational},
                  {"WARNING ", StatusLevel::warning},
                  {"info", StatusLevel::info},
                  {"Maintenance", StatusLevel::maintenance},
                  {"critical", StatusLevel::critical},
                  {"degraded", StatusLevel::operational}};
    for (const auto& c : levels)
        EXPECT_EQ(statusLevelFromString(c.text), c.level) << c.text.value_or("-").toStdString();

    // A time without an offset is read as UTC, and one with an offset is converted: 12:00 at
    // +02:00 becomes 10:00Z. Text that is no time gives no value and does not throw.
    const struct {
        const char* text;
        const char* utc;  // empty: no time
    } untils[] = {{"2025-03-01T12:00:00", "2025-03-01T12:00:00Z"},
                  {"2025-03-01T12:00:00+02:00", "2025-03-01T10:00:00Z"},
                  {"soon", ""},
                  {"", ""}};
    for (const auto& c : untils) {
        const auto at = parseUntilUtc(c.text);
        if (*c.utc == 0) {
            EXPECT_FALSE(at) << c.text;
        } else {
            // Fatal on purpose: the next line dereferences the optional.
            ASSERT_TRUE(at) << c.text;
            EXPECT_EQ(at->toString(Qt::ISODate), c.utc) << c.text;
        }
    }

    const SystemStatus notice =
        SystemStatus::fromJson(object(R"({"id":"m-7","level":"warning","title":"Slow"})"));
    // The document has no "dismissible" key, so this pins the default; line by line below, an
    // explicit false is respected.
    EXPECT_TRUE(notice.dismissible);
    // A banner needs a level above operational, a title or a message, and an id other than the
    // dismissed one. So "m-8" shows although "m-7" was dismissed, "degraded" stays hidden despite
    // its title, and a critical notice without text stays hidden too. A notice without an id is
    // matched against the session marker instead.
    const struct {
        SystemStatus status;
        QString dismissed;
        bool banner;
    } banners[] = {
        {notice, {}, true},
        {notice, "m-7", false},
        {SystemStatus::fromJson(object(R"({"id":"m-8","level":"warning","title":"Slow"})")), "m-7", true},
        {SystemStatus::fromJson(object(R"({"level":"degraded","title":"Slow"})")), {}, false},
        {SystemStatus::fromJson(object(R"({"level":"critical"})")), {}, false},
        {SystemStatus::fromJson(object(R"({"level":"info","message":"Hello"})")), {}, true},
        {SystemStatus::fromJson(object(R"({"level":"info","message":"Hello"})")), sessionDismissMarker(),
         false},
    };
    for (const auto& c : banners) {
        StatusState state{c.status, true, c.dismissed};
        EXPECT_EQ(state.showBanner(), c.banner)
            << c.status.title.toStdString() << c.status.message.toStdString();
    }
    EXPECT_FALSE(SystemStatus::fromJson(object(R"({"title":"x","dismissible":false})")).dismissible);
    // A missing key takes its default, but a key of the wrong type rejects the whole document.
    EXPECT_THROW(SystemStatus::fromJson(object(R"({"title":7})")), std::exception);
    EXPECT_THROW(SystemStatus::fromJson(object(R"({"dismissible":"no"})")), std::exception);
}

TEST(StatusRules, CountdownPresentationAndMeter) {
    // Units are cut, not rounded: 3 h 59 min 59 s reads "3h 59m" and 500 ms reads "0s". Below an
    // hour the form is m:ss, below a minute bare seconds. At zero or less the prefix is dropped,
    // so -5000 with "resets in" still reads "In progress now".
    const struct {
        qint64 ms;
        const char* prefix;
        const char* text;
    } countdowns[] = {{(3 * 3600 + 59 * 60 + 59) * 1000LL, "", "In 3h 59m"},
                      {(59 * 60 + 5) * 1000LL, "Ends", "Ends 59:05"},
                      {61000, "", "In 1:01"},
                      {59000, "", "In 59s"},
                      {500, "", "In 0s"},
                      {0, "", "In progress now"},
                      {-5000, "resets in", "In progress now"}};
    for (const auto& c : countdowns) EXPECT_EQ(countdownText(c.ms, c.prefix), c.text) << c.ms;

    const TarvexTheme theme = TarvexTheme::dark();
    // The thresholds belong to the higher colour: 0.6 is already warning and 0.85 already danger.
    // NaN compares false with everything, so the choice has to end in danger for an unusable
    // figure to stand out.
    const struct {
        double fraction;
        QColor color;
    } meters[] = {{0.59, theme.accent},
                  {0.6, theme.warning},
                  {0.849, theme.warning},
                  {0.85, theme.danger},
                  {std::nan(""), theme.danger}};
    for (const auto& c : meters) EXPECT_EQ(usageMeterColor(c.fraction, theme), c.color) << c.fraction;

    // A title-only notice with a link: never expandable in the banner, expandable in the card.
    const SystemStatus titled =
        SystemStatus::fromJson(object(R"({"level":"info","title":"T","link":"https://a.b/"})"));
    EXPECT_FALSE(bannerPresentation(titled).expandable);
    EXPECT_TRUE(cardPresentation(titled).expandable);
    EXPECT_EQ(cardPresentation(SystemStatus{}).headline, "All systems operational");
    // With both texts present the title is the headline and the message the detail, and that
    // detail is what makes the banner expandable.
    const StatusPresentation both = bannerPresentation(
        SystemStatus::fromJson(object(R"({"level":"warning","title":"T","message":"M"})")));
    EXPECT_EQ(both.headline, "T");
    EXPECT_EQ(both.detail, "M");
    EXPECT_TRUE(both.expandable);

    EXPECT_EQ(withCacheBreaker("https://h/s.json", 42), "https://h/s.json?t=42");
    // An existing t is replaced, not joined by a second one, and the other parameters stay: t=9
    // becomes t=42 beside x=1.
    EXPECT_EQ(withCacheBreaker("https://h/s.json?x=1&t=9", 42), "https://h/s.json?x=1&t=42");
    for (const char* bad : {"ftp://h/x", "file:///etc/passwd", "h/s.json", "javascript:x"})
        EXPECT_FALSE(isFeedAddress(bad)) << bad;
    // The core fetches only https: plain http is refused in the form, outside the core's test build.
    setPlainFeedAddressesAllowed(false);
    EXPECT_FALSE(isFeedAddress("http://status.example/s.json"));
    EXPECT_TRUE(isFeedAddress("https://status.example/s.json"));
    // The switch is shared by the whole process, and the application tests below read their feeds
    // over plain http, so it must be put back. The checks above are EXPECTs, which let the test
    // run on to this line when they fail.
    setPlainFeedAddressesAllowed(true);
}

TEST(FeedRules, NewsDocuments) {
    const auto posts =
        parseNewsFeed(R"([{"id":"1","title":"A","body":"**b**"},{"date":"May 1","title":"B"}])");
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].date, "");
    EXPECT_EQ(posts[1].date, "May 1");
    // One bad entry rejects the whole feed: an object at the top, a numeric title, an entry that
    // is no object and plain text all throw, so no partial list comes back.
    for (const char* bad : {R"({"title":"A"})", R"([{"title":3}])", R"([1])", "not json"})
        EXPECT_THROW(parseNewsFeed(bad), std::exception) << bad;
}

// ---- the running application ----

template <typename T = QWidget>
T* shown(QWidget* root, const QString& name) {
    T* found = nullptr;
    waitUntil([&] {
        // Cleared on each poll, so a widget seen in an earlier round is not returned after it was
        // hidden or deleted. Without a break the last visible match wins; after the timeout the
        // result is null.
        found = nullptr;
        for (T* w : root->findChildren<T*>(name))
            if (w->isVisible()) found = w;
        return found != nullptr;
    });
    return found;
}

// Reads the text at once, without waiting, and skips hidden labels of the same name. Callers
// expecting a change wrap it in waitUntil.
QString labelText(QWidget* root, const QString& name) {
    for (QLabel* l : root->findChildren<QLabel*>(name))
        if (l->isVisible()) return l->text();
    return {};
}

// Types into the open address prompt and saves.
bool answerPrompt(RunningShell& shell, const QString& text) {
    TarvexTextField* field = nullptr;
    const bool open = waitUntil([&] {
        // A prompt that was just answered may still be in the widget tree while it closes, so
        // closing routes are skipped; otherwise a second prompt's text could go into the first
        // one's field. The condition also stores the field it finds.
        for (auto* route : shell.window.findChildren<TarvexDialogRoute*>())
            if (!route->isClosing() && (field = route->findChild<TarvexTextField*>("nameField"))) return true;
        return false;
    });
    if (!open) return false;
    field->setText(text);
    // The key goes to the inner editor, which takes the typing, not to the field around it.
    QTest::keyClick(field->editor(), Qt::Key_Return);
    return true;
}

bool toastSays(const QString& part) {
    return waitUntil(
        [&] { return TarvexToast::current() && TarvexToast::current()->accessibleName().contains(part); });
}

class FeedsInTheApp : public ::testing::Test {
  protected:
    // The order matters: the data directory is set first so that the identity is created inside
    // it, and the shell starts last and finds both. A failed ASSERT here keeps the test body from
    // running.
    void SetUp() override {
        testing::useDataDir(home.path());
        awaitTask(api::loadOrCreateIdentity());
        shell = std::make_unique<RunningShell>(testing::loopbackHost());
        ASSERT_TRUE(waitUntil([&] { return shell->settled(); }, 30000));
        ASSERT_TRUE(waitUntil([&] { return shell->window.findChild<HomeDashboard*>() != nullptr; }));
    }
    // Members are destroyed in reverse order, so the application goes first, while its web server
    // and data directory still exist.
    QTemporaryDir home;
    testing::WebServer web;
    std::unique_ptr<RunningShell> shell;
};

TEST_F(FeedsInTheApp, TheStatusNoticeShowsInTheBannerAndTheCardAndStaysDismissed) {
    QWidget& window = shell->window;
    auto* card = shell->window.findChild<HomeStatusCard*>();
    ASSERT_TRUE(card);
    EXPECT_TRUE(waitUntil([&] { return labelText(card, "statusHeadline") == "No status address set"; }));
    // The address link gets its whole line in the card.
    QWidget* address = shown(card, "statusAddress");
    ASSERT_TRUE(address);
    QLabel* addressLine = address->findChild<QLabel*>();
    ASSERT_TRUE(waitUntil([&] { return addressLine->isVisible() && card->height() > 0; }));
    EXPECT_GE(addressLine->height(), addressLine->fontMetrics().height())
        << "link " << addressLine->height() << " of " << address->height() << " in a card " << card->height();
    // The link's bottom edge, in the card's coordinates, must not lie below the card, or the line
    // would be cut off.
    EXPECT_LE(address->mapTo(card, QPoint(0, address->height())).y(), card->height());
    auto* banner = window.findChild<SystemStatusBanner*>();
    ASSERT_TRUE(banner);
    EXPECT_FALSE(banner->isVisible());

    // Only http and https are taken.
    QTest::mouseClick(shown(card, "statusAddress"), Qt::LeftButton);
    ASSERT_TRUE(answerPrompt(*shell, "file:///etc/passwd"));
    EXPECT_TRUE(toastSays("must start with https://"));

    // Two hours ahead, so the countdown has time left however slowly the test runs.
    const QString until = QDateTime::currentDateTimeUtc().addSecs(7200).toString(Qt::ISODate);
    // Served before the address is saved, so the first fetch already finds the notice.
    web.serve("/status.json", {200, "",
                               (R"({"id":"m-7","level":"warning","title":"Relay upgrade",
        "message":"Messages may be late","link":"https://example.org/incident","until":")" +
                                until.toStdString() + R"(","until_label":"Ends"})")});
    QTest::mouseClick(shown(card, "statusAddress"), Qt::LeftButton);
    ASSERT_TRUE(answerPrompt(*shell, QString::fromStdString(web.url("/status.json"))));
    ASSERT_TRUE(waitUntil([&] { return banner->isVisible(); }, 20000));
    EXPECT_EQ(awaitTask(api::loadSetting(kStatusFeedKey)), web.url("/status.json"));

    // Collapsed: title · message, the countdown, chevron and close, no link.
    EXPECT_EQ(labelText(banner, "statusHeadline"), "Relay upgrade");
    EXPECT_EQ(labelText(banner, "statusMessage"), "Messages may be late");
    EXPECT_TRUE(shown(banner, "statusCountdown"));
    EXPECT_TRUE(shown(banner, "statusChevron"));
    // findChild also returns hidden widgets, so null means the link is not built at all while the
    // banner is collapsed.
    EXPECT_EQ(banner->findChild<QWidget*>("statusLink"), nullptr);
    // Clicks the banner itself, centred and 4 pixels below its top edge, away from the close
    // button that would dismiss the notice.
    QTest::mouseClick(banner, Qt::LeftButton, Qt::NoModifier, QPoint(banner->width() / 2, 4));
    ASSERT_TRUE(banner->expanded());
    auto* link = shown<TarvexPressable>(banner, "statusLink");
    ASSERT_TRUE(link);
    EXPECT_TRUE(RunningShell::shows(link, "Details"));

    // The card shows the same notice, whatever the banner does.
    EXPECT_EQ(labelText(card, "statusHeadline"), "Relay upgrade");
    EXPECT_TRUE(card->expandable());
    card->toggle();
    EXPECT_TRUE(shown(card, "statusLink"));

    // Dismissed: the banner goes, the id is kept for the next start, the card still shows it.
    QTest::mouseClick(shown(banner, "statusDismiss"), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return !banner->isVisible(); }));
    // Saving runs on after the banner has gone, so the setting is read again on each poll.
    EXPECT_TRUE(waitUntil([&] {
        return awaitTask(api::loadSetting("dismissed_status_id")) == std::optional<std::string>("m-7");
    }));
    EXPECT_EQ(labelText(card, "statusHeadline"), "Relay upgrade");

    // A new notice shows again; a failed fetch clears it everywhere.
    web.serve("/status.json", {200, "", R"({"id":"m-8","level":"critical","message":"Down"})"});
    // Fetches now instead of waiting for the next refresh. The id differs from the dismissed
    // "m-7", and as the notice has no title its message becomes the headline.
    awaitTask(StatusNotifier::instance().fetch());
    EXPECT_TRUE(
        waitUntil([&] { return banner->isVisible() && labelText(banner, "statusHeadline") == "Down"; }));
    web.serve("/status.json", {500, "", "broken"});
    awaitTask(StatusNotifier::instance().fetch());
    EXPECT_TRUE(waitUntil([&] { return !banner->isVisible(); }));
    EXPECT_TRUE(
        waitUntil([&] { return labelText(card, "statusHeadline") == "The status feed cannot be read"; }));
    EXPECT_TRUE(testing_support::shownOnScreen(shown<QLabel>(card, "statusHeadline")));
    // Readable again, with nothing to announce: all is well.
    web.serve("/status.json", {200, "", R"({"level":"operational"})"});
    awaitTask(StatusNotifier::instance().fetch());
    EXPECT_TRUE(waitUntil([&] { return labelText(card, "statusHeadline") == "All systems operational"; }));
}

TEST_F(FeedsInTheApp, TheNewsPanelShowsTwoPostsAndSaysWhenARefreshFails) {
    auto* news = shell->window.findChild<NewsPanel*>();
    ASSERT_TRUE(news);
    ASSERT_TRUE(shown(news, "newsEmpty"));
    // A feed without posts says so.
    web.serve("/news.json", {200, "", "[]"});
    QTest::mouseClick(shown(news, "newsAddress"), Qt::LeftButton);
    ASSERT_TRUE(answerPrompt(*shell, QString::fromStdString(web.url("/news.json"))));
    EXPECT_TRUE(waitUntil([&] { return labelText(news, "newsEmpty") == "No news posts yet"; }, 20000));
    // The raw string needs its own delimiter because the Markdown link puts )" inside the text,
    // which would end a plain R"( literal.
    web.serve("/news.json",
              {200, "", R"json([{"title":"First","date":"May 3","body":"See [here](https://example.org)"},
        {"title":"Second"},{"title":"Third"}])json"});
    QTest::mouseClick(shown(news, "newsRefresh"), Qt::LeftButton);
    QStringList titles;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Emptied on each poll, or titles gathered in an earlier round would be counted twice.
            titles.clear();
            for (QLabel* l : news->findChildren<QLabel*>("newsTitle"))
                if (l->isVisible()) titles << l->text();
            return !titles.isEmpty();
        },
        20000));
    // The panel shows two of the three posts; the third stays in the notifier's state, as the
    // count of 3 at the end confirms.
    EXPECT_EQ(titles, (QStringList{"First", "Second"}));
    ASSERT_TRUE(shown(news, "installedVersion"));

    // The request succeeds and the JSON is valid, yet it is not a list, so parsing fails and the
    // refresh counts as failed. The earlier posts are kept.
    web.serve("/news.json", {200, "", R"({"not":"a list"})"});
    QTest::mouseClick(shown(news, "newsRefresh"), Qt::LeftButton);
    EXPECT_TRUE(toastSays("Failed to fetch news. Check your connection"));
    EXPECT_EQ(NewsNotifier::instance().state().posts.size(), 3u);
}

// A relay server's figures: RAM and bandwidth as labelled bars coloured by how full they are.
TEST_F(FeedsInTheApp, TheRelayFiguresShowAsBars) {
    auto* column = shell->window.findChild<NetworkColumn*>();
    ASSERT_TRUE(column);
    EXPECT_TRUE(column->statBars().isEmpty());
    web.serve(
        "/stats.json",
        {200, "", R"({"mem_total_kb":2048,"mem_used_kb":1900,"rx_mbps":100,"tx_mbps":50,"online_users":7})"});
    column->statsField()->setText(QString::fromStdString(web.url("/stats.json")));
    column->saveStatsAddress();
    // On a timeout the output gives the saved address, the fetch error and the text line, which
    // tells an unsaved address from a failed fetch or missing bars.
    ASSERT_TRUE(waitUntil([&] { return column->statBars().size() == 2; }, 20000))
        << shell->state.relayNetworkProvider().state().statsUrl.toStdString() << " "
        << shell->state.relayNetworkProvider().state().statsError.value_or("no error").toStdString() << " "
        << column->findChild<QLabel*>("relayStats")->text().toStdString();
    const RelayStats& stats = shell->state.relayNetworkProvider().state().stats;
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    StatBar* ram = column->findChild<StatBar*>("relayStat-RAM");
    StatBar* bandwidth = column->findChild<StatBar*>("relayStat-Bandwidth");
    ASSERT_TRUE(ram && bandwidth);
    testing_support::scrollIntoView(ram);
    // Shown once the column's layout has shown what was added to it.
    for (QWidget* bar : {static_cast<QWidget*>(ram), static_cast<QWidget*>(bandwidth)}) {
        EXPECT_TRUE(waitUntil([&] { return bool(testing_support::shownOnScreen(bar)); }))
            << testing_support::shownOnScreen(bar).message();
    }
    // Compared with the labels of the state's own figures, so this checks that the bars show them,
    // not how they are worded.
    EXPECT_EQ(ram->valueText(), stats.memLabel());
    EXPECT_EQ(bandwidth->valueText(), stats.bandwidthLabel());
    // 1900 of 2048 kB is about 0.93, past the 0.85 limit for danger.
    EXPECT_EQ(ram->bar()->levelColor(), theme.danger);  // 93 % used
    EXPECT_EQ(bandwidth->bar()->levelColor(), theme.accent);
    // The fill grows to the share used and is drawn in its colour.
    EXPECT_TRUE(waitUntil([&] { return ram->bar()->shownFraction() > 0.9; }, 2000));
    EXPECT_GT(testing_support::pixelsOfColour(ram->bar(), theme.danger), 0);
    // The figure now has its bar, so the text line must not repeat it.
    EXPECT_FALSE(column->findChild<QLabel*>("relayStats")->text().contains("RAM"));
}

}  // namespace feeds_test
}  // namespace tarvex
