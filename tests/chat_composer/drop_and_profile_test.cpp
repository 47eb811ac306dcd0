// The drop zone (what a drop hands on, the hint), the staging of dropped files by the composer,
// and the profile tap target's requests.

#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "await_task.h"
#include "composer_core_fake.h"
#include "app/providers/app_state.h"
#include "qstring_printer.h"
#include "ui/chat/composer/chat_composer.h"
#include "ui/chat/composer/chat_drop_zone.h"
#include "ui/chat/composer/composer_bars.h"
#include "ui/chat/composer/profile_tap_target.h"
#include "ui/chat/composer/staging_rules.h"
#include "ui/components/context_menu_target.h"
#include "ui/components/tarvex_toast.h"
#include "wait_for.h"

namespace tarvex::testing {
namespace drop_and_profile_test {

// Builds file-URL mime data, plays it to a drop zone as hand-made Qt drag events, and records what
// the zone's callback receives. The composer tests start one step later: they pass a path, name
// and size straight to handleDroppedFile or dropAction, so the paths under /drops need no file
// behind them. A counting coroutine answers the large-file question. The profile half checks
// chatProfileRequest against a small member lookup, then clicks a ProfileTapTarget and collects
// the requests its two signals carry.
std::unique_ptr<QMimeData> filesMime(const QStringList& paths) {
    auto mime = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    mime->setUrls(urls);
    return mime;
}

TEST(ChatDropZoneTest, ADropHandsOnOnlyTheFirstFileAndAFolderWithSizeZero) {
    QTemporaryDir dir;
    const QString first = dir.filePath("a.txt");
    {
        // The block ends before the first drop so that QFile's destructor flushes and closes the
        // file; the five bytes must be on disk for the size 5 expected below.
        QFile file(first);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("12345");
    }
    std::vector<DroppedFile> dropped;
    ChatDropZone zone(new QWidget, [&](const QString& path, const QString& name, qint64 size) {
        dropped.push_back({path, name, size});
    });
    zone.resize(300, 200);
    // A child of a hidden window reports isVisible() as false, so without this the hint check in
    // the lambda would fail whatever the zone did.
    zone.show();

    // Plays one whole drag, enter then drop. The events hold just a raw mime pointer, so the
    // unique_ptr has to live until the drop is delivered. sendEvent delivers at once, which is why
    // the drag state can be checked right after it.
    auto drop = [&](const QStringList& paths) {
        auto mime = filesMime(paths);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&zone, &enter);
        EXPECT_TRUE(zone.isDragOver());
        EXPECT_TRUE(zone.hint()->isVisible());
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&zone, &event);
        EXPECT_FALSE(zone.isDragOver());
    };
    // b.txt and c.txt are never created. Three paths give one callback, so the three drops
    // together leave exactly three entries.
    drop({first, dir.filePath("b.txt"), dir.filePath("c.txt")});
    drop({dir.path()});
    drop({dir.filePath("gone.bin")});

    ASSERT_EQ(dropped.size(), 3u);
    EXPECT_EQ(dropped[0], (DroppedFile{first, "a.txt", 5}));
    EXPECT_EQ(dropped[1].size, 0);
    EXPECT_EQ(dropped[1].name, QFileInfo(dir.path()).fileName());
    // A path with nothing behind it is still handed on, with size 0, instead of being swallowed.
    EXPECT_EQ(dropped[2].size, 0);
}

TEST(ChatDropZoneTest, DraggingOverAndAwayLeavesNoHint) {
    ChatDropZone zone(new QWidget, [](const QString&, const QString&, qint64) {});
    zone.show();
    auto mime = filesMime({"/tmp/x.png"});
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&zone, &enter);
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(&zone, &leave);
    EXPECT_FALSE(zone.isDragOver());
    EXPECT_FALSE(zone.hint()->isVisible());
}

// One dropped file and what the composer must do with it. isImage is compared just when staged is
// true, so its value has no effect in the refused rows.
struct DropCase {
    const char* name;
    bool mediaOnly;
    QString fileName;
    qint64 size;
    std::optional<bool> confirmAnswer;  // none: the question must not be asked
    bool staged;
    bool isImage;
    QString toast;
};

// The question starts strictly above kLargeFileThresholdBytes: a size equal to it is staged
// unasked, one byte more is asked about and follows the answer. In a media-only channel the kind
// of file decides: README is refused at 10 bytes, while clip.mp4 is staged without being marked as
// an image.
const DropCase kDrops[] = {
    {"capital extension is an image", false, "photo.JPG", 10, std::nullopt, true, true, ""},
    {"no extension is a plain file", false, "README", 10, std::nullopt, true, false, ""},
    {"exactly the threshold asks nothing", false, "big.zip", kLargeFileThresholdBytes, std::nullopt, true,
     false, ""},
    {"one byte more is declined", false, "big.zip", kLargeFileThresholdBytes + 1, false, false, false, ""},
    {"one byte more is confirmed", false, "big.zip", kLargeFileThresholdBytes + 1, true, true, false, ""},
    {"media-only refuses a plain file", true, "README", 10, std::nullopt, false, false,
     "This is a media-only channel. Only images, GIFs, and videos can be posted"},
    {"media-only takes a video", true, "clip.mp4", 10, std::nullopt, true, false, ""},
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// DropCase.
void PrintTo(const DropCase& c, std::ostream* out) {
    *out << c.name;
}

class DroppedFileStaging : public ::testing::TestWithParam<DropCase> {};

TEST_P(DroppedFileStaging, StagesOrRefuses) {
    const DropCase& c = GetParam();
    auto& core = FakeCoreApi::install<ComposerCoreFake>();
    AppState app;
    // The record carries the media-only flag, so it must be in the fake before loadForServer
    // fetches the list.
    core.channels = {channelRecord("c1", "pics", c.mediaOnly, true)};
    awaitTask(app.channelListProvider().loadForServer("s1"));
    ChatComposer composer(app, ComposerTarget::channel("s1", "c1"));
    composer.show();
    int asked = 0;
    composer.setLargeFileConfirm([&](QString, qint64) -> QCoro::Task<bool> {
        ++asked;
        co_return c.confirmAnswer.value_or(false);
    });

    awaitTask(composer.handleDroppedFile("/drops/" + c.fileName, c.fileName, c.size));

    EXPECT_EQ(asked, c.confirmAnswer ? 1 : 0);
    // Has to be fatal: the lines below dereference stagedFile(), which is empty after a refusal.
    ASSERT_EQ(composer.stagedFile().has_value(), c.staged);
    if (c.staged) {
        EXPECT_EQ(composer.stagedFile()->name, c.fileName);
        EXPECT_EQ(composer.stagedFile()->isImage, c.isImage);
    }
    // The current toast is reached through a static call, not through this composer, so it is
    // deleted here to keep it from being read by the next row. Deleting null does nothing.
    QWidget* toast = TarvexToast::current();
    EXPECT_EQ(toast ? toast->accessibleName() : QString(), c.toast);
    delete toast;
}

INSTANTIATE_TEST_SUITE_P(Cases, DroppedFileStaging, ::testing::ValuesIn(kDrops),
                         [](const auto& info) { return caseName(info.param.name); });

TEST(DroppedFileStagingTest, ALaterDropReplacesTheStagedFileAndRemoveClearsIt) {
    FakeCoreApi::install<ComposerCoreFake>();
    AppState app;
    ChatComposer composer(app, ComposerTarget::direct("peer-a"));
    composer.dropAction()("/drops/a.png", "a.png", 1);
    composer.dropAction()("/drops/b.txt", "b.txt", 1);
    // The drop callback gives the test nothing to await, so it polls. It waits for the name b.txt
    // because a.png alone would already satisfy a check for any staged file.
    ASSERT_TRUE(waitUntil([&] { return composer.stagedFile() && composer.stagedFile()->name == "b.txt"; }));
    ASSERT_NE(composer.stagedFileBar(), nullptr);
    QTest::mouseClick(composer.stagedFileBar()->removeButton(), Qt::LeftButton);
    EXPECT_FALSE(composer.stagedFile());
}

wire::MemberFfi member(const std::string& peer, const std::string& nickname, const std::string& twitch,
                       std::vector<wire::LabelFfi> labels) {
    wire::MemberFfi m{};
    m.peerId = peer;
    m.displayName = "display";
    m.role = "moderator";
    m.nickname = nickname;
    m.twitchUsername = twitch;
    m.labels = wire::List<wire::LabelFfi>(std::move(labels));
    return m;
}

TEST(ChatProfileRequestTest, FillsFromTheServersMemberRecord) {
    const wire::LabelFfi label{"l1", "VIP", "#ff0000", false};
    const ServerMembersLookup members =
        [&](const QString& server) -> std::optional<std::vector<wire::MemberFfi>> {
        if (server != "s1") return std::nullopt;  // not loaded
        return std::vector{member("ann", "Annie", "", {}), member("bob", "", "bobtv", {label})};
    };

    const ChatProfileRequest ann = chatProfileRequest("ann", QString(""), QString("s1"), members);
    EXPECT_EQ(ann.nickname, std::optional<QString>("Annie"));
    EXPECT_EQ(ann.role, std::optional<QString>("moderator"));
    EXPECT_EQ(ann.twitchUsername, std::nullopt);
    EXPECT_EQ(ann.labels, std::nullopt);

    // The name handed in is used for Bob, while his Twitch name and label come from the s1 record.
    const ChatProfileRequest bob = chatProfileRequest("bob", QString("Bobby"), QString("s1"), members);
    EXPECT_EQ(bob.nickname, std::optional<QString>("Bobby"));
    EXPECT_EQ(bob.twitchUsername, std::optional<QString>("bobtv"));
    ASSERT_TRUE(bob.labels);
    EXPECT_EQ(bob.labels->size(), 1u);

    // The lookup has no list for s2, so the request keeps what the caller knew: the name stays and
    // the role is missing.
    const ChatProfileRequest unknown = chatProfileRequest("carl", QString("Carl"), QString("s2"), members);
    EXPECT_EQ(unknown.nickname, std::optional<QString>("Carl"));
    EXPECT_EQ(unknown.role, std::nullopt);

    // Without a server id nothing is taken from ann's s1 record, although the same lookup is
    // passed in.
    const ChatProfileRequest direct = chatProfileRequest("ann", std::nullopt, std::nullopt, members);
    EXPECT_EQ(direct.nickname, std::nullopt);
    EXPECT_EQ(direct.role, std::nullopt);
}

TEST(ProfileTapTargetTest, ATapOpensTheProfileAndASecondaryClickTheUserMenu) {
    QWidget window;
    auto* avatar = new QLabel("A");
    auto* target = new ProfileTapTarget("ann", QString("Ann"), QString("s1"), avatar, &window);
    target->resize(40, 40);
    window.show();
    EXPECT_EQ(target->accessibleLabel(), "Open Ann's profile");
    EXPECT_EQ(ProfileTapTarget("x", QString(""), std::nullopt, new QLabel).accessibleLabel(), "Open profile");

    std::vector<ChatProfileRequest> profiles;
    std::vector<ChatUserMenuRequest> menus;
    QObject::connect(target, &ProfileTapTarget::profileRequested,
                     [&](const ChatProfileRequest& r) { profiles.push_back(r); });
    QObject::connect(target, &ProfileTapTarget::userMenuRequested,
                     [&](const ChatUserMenuRequest& r) { menus.push_back(r); });

    QWidget* area = target->menuTarget()->child();
    QTest::mouseClick(area, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0].peerId, "ann");
    EXPECT_EQ(profiles[0].serverId, std::optional<QString>("s1"));
    EXPECT_EQ(profiles[0].anchor.y() - target->profileAnchor().y(), 0);

    QTest::mouseClick(area, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].nickname, std::optional<QString>("Ann"));
    // Still one entry: the secondary click must not open the profile as well.
    EXPECT_EQ(profiles.size(), 1u);

    area->setFocus();
    // Shift+F10 is the usual keyboard way to a context menu and must raise the same request as the
    // right click, taking menus from one entry to two.
    QTest::keyClick(area, Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_EQ(menus.size(), 2u);
}

}  // namespace drop_and_profile_test
}  // namespace tarvex::testing
