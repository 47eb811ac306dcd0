#include <QBuffer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

#include "gif_fixture.h"
#include "kit_fixture.h"
#include "theme/color_from_id.h"
#include "ui/components/animated_frame_cache.h"
#include "theme/kit_scale.h"
#include "theme/accent_hue.h"
#include "ui/components/animated_gif_image.h"
#include "ui/components/bounded_image.h"
#include "ui/components/frame_stream.h"
#include "ui/components/gif_file_image.h"
#include "ui/components/hover_scope.h"
#include "ui/components/server_icon_image.h"
#include "ui/components/tarvex_avatar.h"
#include "ui/components/tarvex_pressable.h"

namespace tarvex {
namespace media_views_test {

using testing::gifWithDelays;
using testing::KitTest;
using testing::waitUntil;

QByteArray stillPng() {
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

AnimatedGifImage* gif(const QByteArray& bytes, QWidget* fallback = nullptr, bool play = true) {
    return new AnimatedGifImage(bytes, {.width = 40, .height = 40, .fallback = fallback, .play = play});
}

TEST(AnimatedFrameCacheTest, ShortFramesLastATenthOfASecond) {
    const SharedFrames frames = AnimatedFrameCache::decodeNow(gifWithDelays({0, 1, 2, 7}), {}, false);
    ASSERT_TRUE(frames);
    QList<int> durations;
    for (const GifFrame& f : frames->frames) durations.append(f.durationMs);
    EXPECT_EQ(durations, (QList<int>{100, 100, 20, 70}));
}

TEST(AnimatedFrameCacheTest, HostileSizesAreBounded) {
    // A peer's header may claim any canvas; it is refused before anything is allocated for it.
    EXPECT_FALSE(AnimatedFrameCache::decodeNow(gifWithDelays({5, 5}, 65535, 65535), {}, false));
    EXPECT_FALSE(AnimatedFrameCache::decodeNow(QByteArray("GIF89a garbage"), {}, false));
    struct Case {
        QSize source, target, expected;
    };
    const Case kCases[] = {
        {{400, 200}, {100, 100}, {200, 100}},   // covers the box, keeps proportions
        {{400, 200}, {0, 90}, {180, 90}},       // height target only
        {{50, 50}, {100, 100}, {50, 50}},       // never upscaled
        {{16000, 8000}, {0, 0}, {2048, 1024}},  // never above the frame cap
    };
    for (const Case& c : kCases) EXPECT_EQ(AnimatedFrameCache::scaledSize(c.source, c.target), c.expected);
}

// A real PNG whose header then announces another size (its checksum made to match).
QByteArray pngDeclaring(QSize declared) {
    QByteArray png = stillPng();
    const auto put = [&](int at, quint32 v) {
        for (int i = 0; i < 4; ++i) png[at + i] = char(v >> (24 - 8 * i) & 0xff);
    };
    put(16, quint32(declared.width()));
    put(20, quint32(declared.height()));
    quint32 crc = 0xffffffffu;
    for (int i = 12; i < 29; ++i) {  // the chunk's type and its 13 bytes
        crc ^= quint8(png[i]);
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xedb88320u : crc >> 1;
    }
    put(29, ~crc);
    return png;
}

TEST(BoundedThumbnailTest, AHeaderAnnouncingAHugePictureIsRefusedAndAPictureIsCutToItsMiddle) {
    QTemporaryDir dir;
    const auto file = [&](const QString& name, const QByteArray& bytes) {
        QFile out(dir.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return out.fileName();
    };
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const Case kRefused[] = {
        {"one by a million", pngDeclaring({1, 1000000})},
        {"a hundred thousand square", pngDeclaring({100000, 100000})},
        {"a side past the limit", pngDeclaring({AnimatedFrameCache::kMaxSourceSide + 1, 16})},
        {"pixels past the limit", pngDeclaring({9000, 9000})},
        {"no picture", QByteArray("not a picture at all")},
    };
    for (const Case& c : kRefused)
        EXPECT_TRUE(readBoundedThumbnail(file(c.what, c.bytes), 40).isNull()) << c.what;

    // Three bands; the thumbnail is the middle one, at the thumbnail's size.
    QImage bands(300, 100, QImage::Format_RGB32);
    bands.fill(Qt::red);
    for (int y = 0; y < 100; ++y)
        for (int x = 100; x < 200; ++x) bands.setPixel(x, y, qRgb(0, 0, 255));
    ASSERT_TRUE(bands.save(dir.filePath("bands.png")));
    const QImage thumbnail = readBoundedThumbnail(dir.filePath("bands.png"), 40);
    EXPECT_EQ(thumbnail.size(), QSize(40, 40));
    EXPECT_EQ(QColor(thumbnail.pixel(2, 20)), QColor(0, 0, 255));
    EXPECT_EQ(QColor(thumbnail.pixel(37, 20)), QColor(0, 0, 255));
}

TEST_F(KitTest, AnimationLoopsAndStopsWhenHidden) {
    auto* image = place(gif(gifWithDelays({2, 2, 2})));
    ASSERT_TRUE(waitUntil([&] { return image->isDecoded(); }));
    EXPECT_EQ(image->frameCount(), 3);
    EXPECT_TRUE(image->isPlaying());
    EXPECT_TRUE(waitUntil([&] { return image->currentIndex() == 2; }, 2000));
    EXPECT_TRUE(waitUntil([&] { return image->currentIndex() == 0; }, 2000));  // loops
    image->hide();
    EXPECT_FALSE(image->isPlaying());
    image->show();
    EXPECT_TRUE(image->isPlaying());

    // Not allowed to play: keeps the frame it shows.
    EXPECT_TRUE(waitUntil([&] { return image->currentIndex() == 1; }, 2000));
    image->setPlay(false);
    EXPECT_FALSE(image->isPlaying());
    QTest::qWait(80);
    EXPECT_EQ(image->currentIndex(), 1);

    // Reduce motion: back to the first frame; lifted: plays again.
    image->setPlay(true);
    EXPECT_TRUE(waitUntil([&] { return image->currentIndex() != 0; }, 2000));
    reduceMotion(true);
    EXPECT_FALSE(image->isPlaying());
    EXPECT_EQ(image->currentIndex(), 0);
    reduceMotion(false);
    EXPECT_TRUE(image->isPlaying());
}

TEST_F(KitTest, StillImagesRunNoTimerAndFailuresShowTheFallback) {
    auto* still = place(gif(gifWithDelays({10})));
    ASSERT_TRUE(waitUntil([&] { return still->isDecoded(); }));
    EXPECT_FALSE(still->isPlaying());

    auto* fallback = new QLabel("??");
    auto* broken = place(gif(QByteArray("not an image"), fallback), QPoint(100, 20));
    ASSERT_TRUE(waitUntil([&] { return broken->hasFailed(); }));
    EXPECT_TRUE(fallback->isVisible());
    EXPECT_EQ(broken->sizeHint(), QSize(40, 40));
}

TEST_F(KitTest, SameImageIsDecodedOnceAndShared) {
    const QByteArray bytes = gifWithDelays({3, 4});
    auto* a = place(gif(bytes));
    auto* b = place(gif(QByteArray(bytes.constData(), bytes.size())), QPoint(100, 20));
    ASSERT_TRUE(waitUntil([&] { return a->isDecoded() && b->isDecoded(); }));
    EXPECT_EQ(a->frames().get(), b->frames().get());

    // A banner filling the width is decoded against its height only.
    auto* banner =
        new AnimatedGifImage(bytes, {.width = std::numeric_limits<double>::infinity(), .height = 90});
    EXPECT_EQ(banner->decodeTarget().width(), 0);
    EXPECT_GT(banner->decodeTarget().height(), 0);
    delete banner;
}

// A stranger's 4,096 x 4,096 GIF of 2,000 frames: its frames would take 1.25 GB at 300 px, and the
// cache kept up to 96 MiB of them. It is kept as its first frame and played from a stream that
// holds the frame shown and two more, while the animation goes on well past what a whole decode
// may keep; a third such view waits on its first frame while two streams play.
TEST_F(KitTest, AHugeManyFrameGifPlaysFromAStreamThatKeepsAFewFrames) {
    using testing::gifOfFrames;
    const QByteArray attack = gifOfFrames(2000, 4096, 4096);
    const SharedFrames decoded = AnimatedFrameCache::decodeNow(attack, QSize(300, 300), false);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->streamed);
    EXPECT_EQ(decoded->frames.size(), 1);
    EXPECT_EQ(decoded->frameCount, 2000);
    const qint64 frameBytes = decoded->frames.first().image.sizeInBytes();
    EXPECT_EQ(decoded->frames.first().image.size(), QSize(300, 300));

    const auto view = [&](QPoint at) {
        return place(new AnimatedGifImage(attack, {.width = 300, .height = 300}), at);
    };
    AnimatedGifImage* first = view({20, 20});
    AnimatedGifImage* second = view({340, 20});
    ASSERT_TRUE(waitUntil([&] { return first->hasStream() && second->hasStream(); }, 20000));
    // Past the frames a whole decode may keep, the held pictures stay at a few frames.
    const int pastWhole = int(AnimatedFrameCache::kMaxWholeAnimationBytes / frameBytes) + 10;
    qint64 mostHeld = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            mostHeld = std::max({mostHeld, first->heldFrameBytes(), second->heldFrameBytes()});
            return first->currentIndex() > pastWhole;
        },
        60000))
        << first->currentIndex();
    EXPECT_LE(mostHeld, (FrameStream::kAhead + 2) * frameBytes);
    AnimatedGifImage* third = view({660, 20});
    ASSERT_TRUE(waitUntil([&] { return third->isDecoded(); }, 20000));
    EXPECT_FALSE(third->hasStream());
    EXPECT_EQ(AnimatedFrameCache::instance().streamsPlaying(), AnimatedFrameCache::kMaxStreams);
    // Hidden, a view gives its stream back, and the waiting one may take it when shown again.
    first->hide();
    EXPECT_FALSE(first->hasStream());
    third->hide();
    third->show();
    EXPECT_TRUE(third->hasStream());
}

// Many different animations shown at once: each is kept whole only within what all frame lists
// alive may take together; the rest are streamed.
TEST_F(KitTest, ManyAnimationsTogetherStayWithinTheFrameBudget) {
    using testing::gifOfFrames;
    QList<AnimatedGifImage*> views;
    for (int i = 0; i < 10; ++i) {
        // 12 frames of 512 x 512: 12 MiB each when kept whole, 120 MiB for the ten.
        views << place(new AnimatedGifImage(gifOfFrames(12 + i, 512, 512), {.width = 512, .height = 512}),
                       QPoint(10 + 20 * i, 10));
        ASSERT_TRUE(waitUntil([&] { return views.last()->isDecoded(); }, 20000));
    }
    int streamed = 0;
    for (AnimatedGifImage* v : views) streamed += v->isStreamed() ? 1 : 0;
    EXPECT_GT(streamed, 0);
    EXPECT_LE(AnimatedFrameCache::instance().liveBytes(), AnimatedFrameCache::kMaxLiveBytes);
}

TEST_F(KitTest, GifFileImageReadsItsFile) {
    QTemporaryDir dir;
    QFile file(dir.filePath("cat.gif"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(gifWithDelays({5, 5}));
    file.close();
    auto* view = place(new GifFileImage(file.fileName(), {.width = 30, .height = 30}));
    view->resize(30, 30);
    ASSERT_TRUE(waitUntil([&] { return view->image() && view->image()->isDecoded(); }));
    EXPECT_EQ(view->image()->frameCount(), 2);

    auto* missing = place(new GifFileImage(dir.filePath("gone.gif"), {.width = 30, .height = 30}));
    ASSERT_TRUE(waitUntil([&] { return missing->hasFailed(); }));
    EXPECT_EQ(missing->sizeHint(), QSize(0, 0));
}

TEST(TarvexAvatarTest, InitialsAndFrames) {
    struct Case {
        const char* id;
        const char* initials;
    };
    const Case kCases[] = {{"ab12", "AB"}, {"a", "??"}, {"", "??"}, {"12D3KooW", "12"}};
    for (const Case& c : kCases) EXPECT_EQ(TarvexAvatar::initialsFromId(c.id), c.initials) << c.id;
    EXPECT_TRUE(TarvexAvatar::isRenderableFrame(QString(64, 'a')));
    EXPECT_TRUE(TarvexAvatar::isRenderableFrame("b:359"));
    EXPECT_FALSE(TarvexAvatar::isRenderableFrame("b:360"));
    EXPECT_FALSE(TarvexAvatar::isRenderableFrame(QString(64, 'A')));
}

TEST_F(KitTest, AvatarFallsBackToInitialsAndNamesItsFrame) {
    QStringList requested;
    auto* avatar = place(new TarvexAvatar(
        {.peerId = "ab12", .size = 24, .requestAvatar = [&](const QString& id) { requested.append(id); }}));
    EXPECT_TRUE(avatar->showsInitials());
    EXPECT_EQ(avatar->fallbackColor(), colorFromId("ab12"));
    EXPECT_TRUE(requested.isEmpty());  // deferred past the build
    EXPECT_TRUE(waitUntil([&] { return requested == QStringList{"ab12"}; }, 1000));

    avatar->setProfileFrameId("b:200");
    EXPECT_EQ(avatar->effectiveFrameId(), "b:200");
    auto* small = place(new TarvexAvatar({.peerId = "ab12", .size = 23}));
    small->setProfileFrameId("b:200");
    EXPECT_EQ(small->effectiveFrameId(), "");
    auto* suppressed = place(new TarvexAvatar({.peerId = "ab12", .size = 40, .frameId = QString()}));
    suppressed->setProfileFrameId("b:200");
    EXPECT_EQ(suppressed->effectiveFrameId(), "");
    auto* preview = place(new TarvexAvatar({.peerId = "ab12", .size = 40, .frameId = "b:10"}));
    preview->setProfileFrameId("b:200");
    EXPECT_EQ(preview->effectiveFrameId(), "b:10");

    // Undecodable bytes keep the initials.
    avatar->setAvatarBytes(QByteArray("junk"));
    QTest::qWait(100);
    EXPECT_TRUE(avatar->showsInitials());
}

// A frame reaches beyond the avatar's edge (its square is 1.33 times the avatar's side) without
// changing the avatar's size; the built-in ring lies just outside the picture.
TEST_F(KitTest, AFrameIsDrawnBeyondTheAvatarsEdge) {
    auto* avatar = place(new TarvexAvatar({.peerId = "ab12", .size = 60}), QPoint(100, 100));
    avatar->setProfileFrameId("b:0");
    const double scale = KitScale::px(1);
    ASSERT_TRUE(waitUntil([&] { return avatar->frameLayer() && avatar->frameLayer()->isVisible(); }));
    EXPECT_EQ(avatar->size(), avatar->sizeHint());
    const QRect layer = avatar->frameLayer()->geometry();
    const int extent = int(std::lround(60 * scale * 0.165));
    EXPECT_NEAR(layer.left(), avatar->x() - extent, 1);
    EXPECT_NEAR(layer.width(), avatar->width() + 2 * extent, 2);

    QTest::qWait(50);
    const QImage shot = window->grab().toImage();
    // Just outside the avatar's left edge, half way down: the ring's colour, not the window's.
    const QColor ring = shot.pixelColor(avatar->x() - 2, avatar->y() + avatar->height() / 2);
    EXPECT_EQ(ring, accentFromHue(0)) << ring.name().toStdString();
    // Moved and hidden with the avatar.
    avatar->move(300, 300);
    EXPECT_NEAR(avatar->frameLayer()->x(), 300 - extent, 1);
    avatar->hide();
    EXPECT_FALSE(avatar->frameLayer()->isVisible());
}

TEST_F(KitTest, AvatarWithExplicitBytesRequestsNothingAndIgnoresTheAnimatedAvatar) {
    int requests = 0;
    const QByteArray png = stillPng();
    auto* avatar = place(new TarvexAvatar(
        {.peerId = "ab12", .size = 32, .imageBytes = png, .requestAvatar = [&](const QString&) {
             ++requests;
         }}));
    avatar->setAnimatedAvatarBytes(gifWithDelays({5, 5}));
    EXPECT_EQ(avatar->effectiveBytes(), png);
    ASSERT_TRUE(waitUntil([&] { return !avatar->showsInitials(); }));
    QTest::qWait(20);
    EXPECT_EQ(requests, 0);
}

TEST_F(KitTest, HoveredRowPlaysOnlyAnimatedAvatars) {
    auto* animated = new TarvexAvatar({.peerId = "ab12", .size = 32});
    animated->setAnimatedAvatarBytes(gifWithDelays({5, 5}));
    auto* row = place(new TarvexPressable(animated, {.onTap = [] {}}));
    auto* still = new TarvexAvatar({.peerId = "cd34", .size = 32});
    still->setAvatarBytes(stillPng());
    auto* stillRow = place(new TarvexPressable(still, {.onTap = [] {}}), QPoint(200, 20));
    EXPECT_EQ(animated->animation(), nullptr);  // outside hover only the still is decoded
    row->hoverScope()->setHovered(true);
    stillRow->hoverScope()->setHovered(true);
    ASSERT_NE(animated->animation(), nullptr);
    EXPECT_EQ(still->animation(), nullptr);
    row->hoverScope()->setHovered(false);
    EXPECT_EQ(animated->animation(), nullptr);  // dropped when the hover ends
}

TEST_F(KitTest, ServerIconShowsFallbackOrPlaysWhileHovered) {
    auto* fallback = new QLabel("TS");
    auto* icon = place(new ServerIconImage({.serverId = "s1", .size = 48, .fallback = fallback}));
    EXPECT_TRUE(icon->showsFallback());
    EXPECT_TRUE(fallback->isVisible());
    icon->setAnimatedBytes(gifWithDelays({5, 5}));
    EXPECT_FALSE(icon->showsFallback());
    ASSERT_NE(icon->animation(), nullptr);
    window->activateWindow();
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
    QApplication::sendEvent(icon, &enter);
    EXPECT_TRUE(icon->isHovered());
    EXPECT_EQ(icon->shouldPlay(), icon->isActiveWindow());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(icon, &leave);
    EXPECT_FALSE(icon->shouldPlay());
}

}  // namespace media_views_test
}  // namespace tarvex
