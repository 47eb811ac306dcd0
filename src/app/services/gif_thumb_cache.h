#pragma once
// Keeps the small animated previews of the GIF and sticker pickers: a memory cache of the 200 most
// recently used, a disk cache in $XDG_CACHE_HOME/tarvex/gif_thumbs that survives restarts and is
// trimmed oldest-use first, and at most four downloads at a time. No operation fails toward its
// caller: a preview that cannot be had is none.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>
#include <list>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "report_sink.h"

class QNetworkAccessManager;

namespace tarvex {

// Wakes the loads waiting on it once. A signal of the cache itself would not do: a wait on a
// signal resumes through a queued call, and a signal sent twice before the first call ran
// reached a wait that had already ended.
class GifThumbWaiter : public QObject {
    Q_OBJECT
  signals:
    void woken();
};

struct GifThumbCacheLimits {
    int memoryEntries = 200;
    int downloads = 4;
    qint64 maxBodyBytes = 6'356'992;
    int sweepEveryFiles = 25;
    qint64 sweepHighMark = 209'715'200;
    qint64 sweepTarget = 188'743'680;
    int summaryEvery = 15;
    // Each phase of a download has its own deadline and its own failure: connecting and sending
    // the request, waiting for the response head, and receiving the whole body.
    int openTimeoutMs = 20'000;
    int headTimeoutMs = 20'000;
    int bodyTimeoutMs = 30'000;
};

class GifThumbCache : public QObject {
    Q_OBJECT
  public:
    using Limits = GifThumbCacheLimits;

    static GifThumbCache& instance();
    static QString defaultFolder();
    explicit GifThumbCache(QString folder = defaultFolder(), Limits limits = {}, ReportSink log = &dbg);
    ~GifThumbCache() override;

    QCoro::Task<std::optional<QByteArray>> load(QString url);
    QCoro::Task<qint64> sizeBytes();
    QCoro::Task<void> clear();

    // The disk file of a URL: its SHA-256 in lower-case hex.
    QString pathFor(const QString& url) const;
    bool inMemory(const QString& url) const { return _memoryIndex.contains(url); }
    void sweep();

    static void dbg(const QString& text);

  signals:
    void loadFinished(const QString& url);
    void slotFreed();

  private:
    QCoro::Task<std::optional<QByteArray>> loadFromDiskOrNetwork(QString url);
    QCoro::Task<std::optional<QByteArray>> download(QString url);
    void ramPut(const QString& url, const QByteArray& bytes);
    bool ensureFolder();
    QNetworkAccessManager* client();
    void dropClient();

    QString _folder;
    bool _folderReady = false;
    Limits _limits;
    ReportSink _log;
    std::list<std::pair<QString, QByteArray>> _memory;  // least recently used first
    QHash<QString, std::list<std::pair<QString, QByteArray>>::iterator> _memoryIndex;
    QHash<QString, std::optional<QByteArray>> _finished;  // results handed to waiting duplicate loads
    QHash<QString, int> _inFlight;                        // URL -> callers waiting on it
    // The duplicate loads of a URL wait on its waiter; downloads wait for a slot in turn.
    QHash<QString, std::shared_ptr<GifThumbWaiter>> _urlWaiters;
    std::deque<std::shared_ptr<GifThumbWaiter>> _slotWaiters;
    int _newFilesSinceSweep = 0;
    int _activeDownloads = 0;
    QPointer<QNetworkAccessManager> _client;
    qint64 _successes = 0;
    qint64 _failures = 0;
};

}  // namespace tarvex
