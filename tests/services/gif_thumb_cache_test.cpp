#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include "await_task.h"
#include "app/services/gif_thumb_cache.h"
#include "qstring_printer.h"
#include "wait_for.h"

namespace tarvex {
namespace gif_thumb_cache_test {

using tarvex::testing::awaitTask;
using tarvex::testing::waitUntil;

// A tiny HTTP server: "/404" answers 404, "/empty" an empty 200, "/size/N" N bytes, "/stall" never
// answers, "/trickle/N" sends the head of an N-byte body and then one byte every 25 ms; any other
// path gives its own text as the body.
class PreviewServer {
  public:
    PreviewServer() {
        _server.listen(QHostAddress::LocalHost);
        QObject::connect(&_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = _server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
            }
        });
    }
    QString url(const QString& path) const {
        return "http://127.0.0.1:" + QString::number(_server.serverPort()) + path;
    }
    QStringList requests;

  private:
    void answer(QTcpSocket* socket) {
        const QByteArray head = socket->readAll();
        const QString path = QString::fromLatin1(head.split(' ').value(1));
        requests << path;
        QByteArray status = "200 OK", body = path.toUtf8();
        if (path == "/404") status = "404 Not Found";
        if (path == "/empty") body.clear();
        if (path.startsWith("/size/")) body = QByteArray(path.mid(6).toInt(), 'g');
        if (path == "/stall") return;
        if (path.startsWith("/trickle/")) {
            const int size = path.mid(9).toInt();
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(size) + "\r\n\r\n");
            auto* drip = new QTimer(socket);
            QObject::connect(drip, &QTimer::timeout, socket, [socket, drip, left = size]() mutable {
                socket->write("t");
                if (--left == 0) drip->stop();
            });
            drip->start(25);
            return;
        }
        socket->write("HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }
    QTcpServer _server;
};

struct CacheFixture : ::testing::Test {
    QTemporaryDir dir;
    PreviewServer server;
    QStringList logLines;
    GifThumbCache::Limits limits;
    std::unique_ptr<GifThumbCache> cache;

    void make() {
        cache = std::make_unique<GifThumbCache>(dir.path() + "/gif_thumbs", limits,
                                                [this](const QString& l) { logLines << l; });
    }
    std::optional<QByteArray> load(const QString& path) { return awaitTask(cache->load(server.url(path))); }
    void writeFile(const QString& name, qint64 size, qint64 ageSeconds) {
        QFile file(dir.path() + "/gif_thumbs/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
        file.flush();  // a later flush would move the time again
        file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds),
                         QFileDevice::FileModificationTime);
    }
};

TEST_F(CacheFixture, ConcurrentLoadsShareOneRequestAndTheDiskServesTheNextRun) {
    make();
    auto first = cache->load(server.url("/a.gif"));
    auto second = cache->load(server.url("/a.gif"));
    EXPECT_EQ(awaitTask(std::move(first)), QByteArray("/a.gif"));
    EXPECT_EQ(awaitTask(std::move(second)), QByteArray("/a.gif"));
    EXPECT_EQ(server.requests, QStringList{"/a.gif"});
    const QString path = cache->pathFor(server.url("/a.gif"));
    EXPECT_EQ(QFileInfo(path).fileName().size(), 64);
    EXPECT_FALSE(QFile::exists(path + ".tmp"));

    QFile(path).setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime);
    make();  // a new process: memory is empty
    EXPECT_EQ(load("/a.gif"), QByteArray("/a.gif"));
    EXPECT_EQ(server.requests.size(), 1);
    EXPECT_GT(QFileInfo(path).lastModified(), QDateTime::currentDateTime().addSecs(-60));
}

// Many loads at once, each address twice, through two download slots: each gets its own body and
// each address is fetched once. Waits that a signal of the cache resumed read freed memory when
// it was sent again before the queued resumption ran.
TEST_F(CacheFixture, ManyLoadsAtOnceThroughFewSlotsEachGetTheirOwnBody) {
    limits.downloads = 2;
    make();
    std::vector<QCoro::Task<std::optional<QByteArray>>> loads;
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 8; ++i) loads.push_back(cache->load(server.url(QString("/%1.gif").arg(i))));
    for (std::size_t k = 0; k < loads.size(); ++k)
        EXPECT_EQ(awaitTask(std::move(loads[k])), "/" + QByteArray::number(int(k % 8)) + ".gif") << k;
    EXPECT_EQ(server.requests.size(), 8);
}

TEST_F(CacheFixture, EmptyOrUnreadableCacheFilesAreRefetchedOrGiveNone) {
    make();
    QDir().mkpath(dir.path() + "/gif_thumbs");
    QFile(cache->pathFor(server.url("/b.gif"))).open(QIODevice::WriteOnly);  // left empty by a crash
    EXPECT_EQ(load("/b.gif"), QByteArray("/b.gif"));
    EXPECT_EQ(server.requests, QStringList{"/b.gif"});
    QDir().mkpath(cache->pathFor(server.url("/c.gif")));  // a folder in the way cannot be read
    EXPECT_EQ(load("/c.gif"), std::nullopt);
}

TEST_F(CacheFixture, RefusedResponsesAreCountedAsTheyShouldBeAndWriteNothing) {
    limits.maxBodyBytes = 100;
    make();
    EXPECT_EQ(load("/404"), std::nullopt);
    EXPECT_EQ(logLines.size(), 1);
    EXPECT_TRUE(logLines[0].startsWith("download HTTP 404 in ")) << logLines[0].toStdString();
    EXPECT_TRUE(logLines[0].endsWith("(ok=0 fail=1)"));
    EXPECT_EQ(load("/empty"), std::nullopt);
    EXPECT_EQ(load("/size/101"), std::nullopt);
    EXPECT_EQ(load("/size/100"), QByteArray(100, 'g'));
    EXPECT_EQ(logLines.size(), 1);
    EXPECT_EQ(awaitTask(cache->sizeBytes()), 100);
    awaitTask(cache->clear());
    EXPECT_EQ(awaitTask(cache->sizeBytes()), 0);
    EXPECT_EQ(load("/size/100"), QByteArray(100, 'g'));
    EXPECT_EQ(server.requests.count("/size/100"), 2);
}

TEST_F(CacheFixture, MemoryKeepsTheMostRecentlyUsedEntries) {
    limits.memoryEntries = 3;
    make();
    for (const char* path : {"/1", "/2", "/3"}) load(path);
    load("/1");  // now the most recent
    load("/4");
    EXPECT_FALSE(cache->inMemory(server.url("/2")));
    EXPECT_TRUE(cache->inMemory(server.url("/1")));
    EXPECT_TRUE(cache->inMemory(server.url("/3")));
}

TEST_F(CacheFixture, SweepDeletesOldestUseFirstDownToTheTarget) {
    limits.sweepEveryFiles = 1;
    limits.sweepHighMark = 1000;
    limits.sweepTarget = 900;
    make();
    QDir().mkpath(dir.path() + "/gif_thumbs");
    writeFile("oldest", 300, 300);
    writeFile("older", 300, 200);
    writeFile("recent.tmp", 300, 100);
    load("/size/100");  // exactly at the high mark: nothing goes
    EXPECT_EQ(awaitTask(cache->sizeBytes()), 1000);
    load("/size/50");  // 1050 > 1000: delete from the oldest until at most 900 remain
    EXPECT_FALSE(QFile::exists(dir.path() + "/gif_thumbs/oldest"));
    EXPECT_TRUE(QFile::exists(dir.path() + "/gif_thumbs/older"));
    EXPECT_EQ(awaitTask(cache->sizeBytes()), 750);
}

// Takes no connection: with a backlog of none, one client fills the kernel's queue and the next
// one's connection attempt hangs.
class UnansweredListener {
  public:
    UnansweredListener() {
        _server.setListenBacklogSize(0);
        _server.setMaxPendingConnections(0);  // never takes the queued client out
        _server.listen(QHostAddress::LocalHost);
        _filler.connectToHost(QHostAddress::LocalHost, _server.serverPort());
        _filler.waitForConnected(2000);  // where the kernel takes none at all, the download hangs anyway
    }
    QString url() const { return "http://127.0.0.1:" + QString::number(_server.serverPort()) + "/a.gif"; }

  private:
    QTcpServer _server;
    QTcpSocket _filler;
};

TEST_F(CacheFixture, EachDownloadPhaseHasItsOwnDeadlineAndFailure) {
    struct Case {
        const char* path;  // none: a server that never takes the connection
        int openMs, headMs, bodyMs;
        const char* kind;
    };
    const Case kCases[] = {
        {nullptr, 300, 60'000, 60'000, "OpenTimeout"},
        {"/stall", 60'000, 300, 60'000, "HeadTimeout"},
        // Bytes keep coming, but the whole body is late.
        {"/trickle/1000", 60'000, 60'000, 400, "BodyTimeout"},
    };
    UnansweredListener unanswered;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.kind);
        limits.openTimeoutMs = c.openMs;
        limits.headTimeoutMs = c.headMs;
        limits.bodyTimeoutMs = c.bodyMs;
        logLines.clear();
        make();
        const QString url = c.path ? server.url(c.path) : unanswered.url();
        EXPECT_EQ(awaitTask(cache->load(url)), std::nullopt);
        ASSERT_EQ(logLines.size(), 1);
        EXPECT_TRUE(logLines[0].startsWith("download " + QString(c.kind) + " in "))
            << logLines[0].toStdString();
        EXPECT_TRUE(logLines[0].endsWith("(ok=0 fail=1)"));
        EXPECT_FALSE(QFile::exists(cache->pathFor(url)));
    }
}

TEST_F(CacheFixture, ASlowBodyIsHeldOnlyToTheBodyDeadline) {
    limits.openTimeoutMs = 250;
    limits.headTimeoutMs = 250;
    limits.bodyTimeoutMs = 20'000;
    make();
    EXPECT_EQ(load("/trickle/30"), QByteArray(30, 't'));  // about 750 ms of body
    EXPECT_TRUE(logLines.isEmpty());
}

}  // namespace gif_thumb_cache_test
}  // namespace tarvex
