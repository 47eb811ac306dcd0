// A link preview's video playing in its card, against a page server on loopback: the server
// serves a page and the video its preview names (a short WebM made with ffmpeg when the case
// starts). A tap on the card's picture plays the video in place (the card shows its pictures,
// not the poster), a second tap pauses it, another video starting returns it to its poster; a
// video the server does not have returns the card to its poster and opens the page instead.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QMediaPlayer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <map>

#include "app/providers/app_state.h"
#include "messaging_core_fake.h"
#include "theme/tarvex_theme.h"
#include "ui/chat/message_bubble_delegate.h"
#include "ui/chat/panes/chat_pane.h"
#include "ui/chat/panes/history_list_view.h"
#include "ui/chat/panes/history_row_delegate.h"
#include "ui/chat/panes/link_preview_videos.h"
#include "ui/chat/text/link_card_rules.h"
#include "wait_for.h"

namespace tarvex {
namespace link_preview_video_test {

using testing::waitUntil;

// A web server on 127.0.0.1 answering GET with the bytes of a path, 404 for anything else.
class PageServer : public QObject {
  public:
    // Keys are matched against the request target exactly, leading slash included, so a key reads
    // "/clip.webm". A path that is not here gets the 404.
    std::map<QString, std::pair<QByteArray, QByteArray>> files;  // path -> (type, bytes)
    // Every path requested, in order of arrival and with repeats. A path that ends in a 404 is
    // recorded too, so a failed load can still be traced.
    QStringList asked;

    PageServer() {
        // Port 0 lets the system pick a free port. url() reads that port back, so an address can
        // only be built once this call has run.
        _server.listen(QHostAddress::LocalHost, 0);
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting sockets, so the loop takes
            // them until none is left.
            while (QTcpSocket* socket = _server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
                // The socket is deleted from the event loop and not at once, because it is still
                // emitting its own signal here.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(_server.serverPort()).arg(path);
    }

  private:
    void answer(QTcpSocket* socket) {
        // A request head may arrive in several reads, so the bytes gather per socket. The first
        // read of a socket creates its empty buffer.
        QByteArray& buffer = _requests[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        // Without the blank line the head is incomplete. The bytes stay in the buffer and the next
        // readyRead continues from them.
        if (end < 0) return;
        const QByteArray head = buffer.left(end);
        buffer.remove(0, end + 4);
        // "GET /clip.webm HTTP/1.1" splits into three words and the second is the path. value()
        // yields an empty word for a malformed line, which then falls through to the 404.
        const QList<QByteArray> words = head.split('\n').value(0).trimmed().split(' ');
        const QString path = QString::fromLatin1(words.value(1));
        asked << path;
        const auto it = files.find(path);
        if (it == files.end()) {
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        const QByteArray& body = it->second.second;
        // A range from a player that reads the file in parts.
        qint64 from = 0, to = body.size() - 1;
        bool ranged = false;
        for (const QByteArray& line : head.split('\n')) {
            const QByteArray l = line.trimmed().toLower();
            if (!l.startsWith("range: bytes=")) continue;
            // The prefix is 13 characters long, so "range: bytes=100-499" leaves "100-499". For
            // "100-" the second bound is empty and the part runs to the last byte.
            const QList<QByteArray> bounds = l.mid(13).split('-');
            from = bounds.value(0).toLongLong();
            // An end past the file is cut to its last byte: for a body of 1000 bytes, "0-4999"
            // gives to = 999.
            if (!bounds.value(1).isEmpty()) to = std::min<qint64>(to, bounds.value(1).toLongLong());
            ranged = true;
        }
        // Both bounds are inclusive, hence the + 1: 100 to 499 is 400 bytes. Without a range this
        // is the whole body.
        const QByteArray part = body.mid(from, to - from + 1);
        QByteArray reply = ranged ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
        reply += "Content-Type: " + it->second.first +
                 "\r\nContent-Length: " + QByteArray::number(part.size()) + "\r\nAccept-Ranges: bytes\r\n";
        if (ranged)
            reply += "Content-Range: bytes " + QByteArray::number(from) + "-" + QByteArray::number(to) + "/" +
                     QByteArray::number(body.size()) + "\r\n";
        reply += "\r\n" + part;
        // The connection stays open after a found file. Content-Length tells the client where the
        // body ends, and the next request on the socket starts from the same buffer.
        socket->write(reply);
    }

    QTcpServer _server;
    std::map<QTcpSocket*, QByteArray> _requests;
};

QByteArray pngBase64(const QColor& colour) {
    QImage image(320, 180, QImage::Format_RGB32);
    image.fill(colour);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data().toBase64();
}

// The share of pixels of `box` in the list close to `colour`.
double shareOf(QWidget* viewport, const QRectF& box, const QColor& colour) {
    // The box is drawn in by 4 px on each side so that the card's edge does not count towards the
    // share.
    const QImage shot = viewport->grab(box.toAlignedRect().adjusted(4, 4, -4, -4)).toImage();
    int near = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            // The tolerance of 60 per channel absorbs the losses of video encoding. The two
            // colours the cases look for cannot be confused: (255, 0, 0) and (30, 60, 220) differ
            // by 225 in red alone.
            if (std::abs(c.red() - colour.red()) < 60 && std::abs(c.green() - colour.green()) < 60 &&
                std::abs(c.blue() - colour.blue()) < 60)
                ++near;
        }
    // A null shot counts as no match, which also avoids dividing by zero.
    return shot.isNull() ? 0 : double(near) / (shot.width() * shot.height());
}

class LinkPreviewVideoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TarvexTheme::setApplicationTheme(TarvexTheme::dark());
        testing::FakeCoreApi::install<testing::MessagingCoreFake>();
        window.resize(700, 600);
        // A two-second red clip.
        const QString clip = dir.filePath("clip.webm");
        // The cases need an ffmpeg with the libvpx encoder on the path. If it does not start,
        // waitForFinished returns false and the fatal assertion keeps the test body from running.
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg",
                     {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                      "color=c=red:s=320x180:d=2:r=15", "-c:v", "libvpx", "-b:v", "200k", "-y", clip});
        ASSERT_TRUE(ffmpeg.waitForFinished(60000));
        ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
        QFile file(clip);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        server.files["/clip.webm"] = {"video/webm", file.readAll()};
        server.files["/watch.html"] = {"text/html",
                                       "<html><head><meta property=\"og:title\" content=\"A red clip\">"
                                       "<meta property=\"og:video\" content=\"" +
                                           server.url("/clip.webm").toUtf8() +
                                           "\"></head><body>A red clip</body></html>"};
        pane = new ChatPane(app, QStringLiteral("peer-v"), 0, &window);
        pane->resize(window.size());
        // Page openings land in opened, where the cases can tell a tap that played from one that
        // fell back to the page.
        pane->previewVideos()->openPage = [this](const QString& url) { opened << url; };
        window.show();
    }

    // The preview is filled in by hand rather than read from the page. Calling this twice with one
    // path gives equal values, which the cases rely on when they work out the play key again.
    wire::LinkPreviewRef preview(const QString& video) const {
        wire::LinkPreviewRef p{};
        p.url = server.url("/watch.html").toStdString();
        p.title = "A red clip";
        p.description = "Two seconds of red";
        p.domain = "127.0.0.1";
        p.siteName = "Clips";
        // A blue poster against the red clip lets a pixel count tell which of the two the card is
        // showing.
        p.thumbnailBase64 = pngBase64(QColor(30, 60, 220)).toStdString();
        p.imageWidth = 320;
        p.imageHeight = 180;
        p.cardStyle = "large";
        p.videoUrl = server.url(video).toStdString();
        return p;
    }
    // Returns the new message's row. Each message is stamped one second after the previous one, so
    // it lands last.
    int receive(const QString& id, const wire::LinkPreviewRef& p) {
        const int rows = pane->model().rowCount();
        app.chatProvider().receiveMessage(QStringLiteral("peer-v"), QString::fromStdString(p.url),
                                          1'800'000'000'000LL + rows * 1000, id, QString(), false, p,
                                          std::nullopt, std::nullopt);
        EXPECT_TRUE(waitUntil([&] { return pane->model().rowCount() == rows + 1; }));
        return pane->model().rowCount() - 1;
    }
    // The rectangle is in viewport coordinates and follows the scroll position, so it is asked for
    // afresh each time. It can still be empty just after a message arrives, hence the waits in the
    // cases.
    QRectF picture(int row) const {
        auto* rows = static_cast<HistoryRowDelegate*>(pane->listView()->itemDelegate());
        return rows->bubbles()->linkPreviewImageAt(pane->model().index(row));
    }
    void tap(int row) {
        // Scrolling comes first because the click point is worked out from where the picture
        // stands afterwards.
        pane->listView()->scrollTo(pane->model().index(row));
        QTest::mouseClick(pane->listView()->viewport(), Qt::LeftButton, {}, picture(row).center().toPoint());
    }

    QTemporaryDir dir;
    PageServer server;
    AppState app;
    // Declared after app, so it is destroyed first and takes its child pane with it while the
    // state the pane uses still exists.
    QWidget window;
    ChatPane* pane = nullptr;
    QStringList opened;
};

TEST(LinkPreviewVideoRules, OnlyAVideoFileOfALargeCardWithAPicturePlaysInPlace) {
    // The scheme must be http or https and the path must end in a video extension. Letter case and
    // a query such as "?x=1" do not matter.
    const std::pair<const char*, bool> kCases[] = {
        {"https://cdn.example/a.mp4", true},
        {"http://cdn.example/a.WEBM", true},
        {"https://cdn.example/a.m4v?x=1", true},
        {"https://cdn.example/a.mov", true},
        {"https://cdn.example/watch", false},
        {"ftp://cdn.example/a.mp4", false},
        {"file:///tmp/a.mp4", false},
        {"", false},
    };
    for (const auto& [url, plays] : kCases) EXPECT_EQ(isDirectPlayableVideo(std::string(url)), plays) << url;
    EXPECT_FALSE(isDirectPlayableVideo(std::nullopt));
    wire::LinkPreviewRef p{};
    p.siteName = "Clips";
    p.videoUrl = "https://cdn.example/a.mp4";
    EXPECT_FALSE(previewPlaysInline(p, true)) << "a compact card opens its page";
    p.cardStyle = "large";
    EXPECT_TRUE(previewPlaysInline(p, true));
    EXPECT_FALSE(previewPlaysInline(p, false)) << "no picture, no video area";
    EXPECT_EQ(previewVideoLabel(p, true), "Play video from Clips");
    EXPECT_EQ(previewVideoLabel(p, false), "Open video on Clips");
}

TEST_F(LinkPreviewVideoTest, ATapPlaysTheVideoInItsCardAndAnotherVideoStopsIt) {
    const int row = receive("m1", preview("/clip.webm"));
    ASSERT_TRUE(waitUntil([&] { return !picture(row).isEmpty(); }));
    QWidget* viewport = pane->listView()->viewport();
    // The poster: the preview's blue picture.
    ASSERT_TRUE(waitUntil([&] { return shareOf(viewport, picture(row), QColor(30, 60, 220)) > 0.5; }));
    const QString key = LinkPreviewVideos::playKey("m1", preview("/clip.webm"));
    tap(row);
    // Checked without a wait: the tap itself writes the key into the shared holder, before the
    // video has loaded.
    EXPECT_EQ(app.currentlyPlayingVideoProvider().state(), std::optional<std::string>(key.toStdString()));
    // The video comes from the page server and its red pictures stand in the card.
    ASSERT_TRUE(
        waitUntil([&] { return pane->previewVideos()->stateOf(key) == PreviewVideoState::playing; }, 20000))
        << server.asked.join(",").toStdString();
    EXPECT_TRUE(server.asked.contains("/clip.webm"));
    // The playing state and the painted frames are checked separately, since the state alone does
    // not prove that the card draws the video.
    EXPECT_TRUE(waitUntil([&] { return shareOf(viewport, picture(row), QColor(255, 0, 0)) > 0.5; }, 10000));
    EXPECT_TRUE(opened.isEmpty());
    // A second tap pauses it in place.
    QMediaPlayer* player = pane->previewVideos()->player();
    ASSERT_TRUE(player);
    // The second tap pauses only if the player is really running by then, so its own state is
    // awaited first.
    ASSERT_TRUE(waitUntil([&] { return player->playbackState() == QMediaPlayer::PlayingState; }));
    tap(row);
    EXPECT_EQ(player->playbackState(), QMediaPlayer::PausedState);
    // Another video starting anywhere returns the card to its poster.
    app.currentlyPlayingVideoProvider().set(std::string("another-video"));
    // The state falls back as soon as the shared holder names another video. Only the repaint
    // needs a wait.
    EXPECT_EQ(pane->previewVideos()->stateOf(key), PreviewVideoState::poster);
    EXPECT_TRUE(waitUntil([&] { return shareOf(viewport, picture(row), QColor(30, 60, 220)) > 0.5; }));
}

TEST_F(LinkPreviewVideoTest, AVideoThatCannotLoadReturnsToThePosterAndOpensThePage) {
    // The server holds no "/gone.webm", so the player's request meets the 404 branch.
    const int row = receive("m2", preview("/gone.webm"));
    ASSERT_TRUE(waitUntil([&] { return !picture(row).isEmpty(); }));
    const QString key = LinkPreviewVideos::playKey("m2", preview("/gone.webm"));
    tap(row);
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }, 20000));
    // Exactly one opening, and of the page's address, not of the missing video's.
    EXPECT_EQ(opened, QStringList{server.url("/watch.html")});
    EXPECT_EQ(pane->previewVideos()->stateOf(key), PreviewVideoState::poster);
}

}  // namespace link_preview_video_test
}  // namespace tarvex
