/*
 * A preview is looked up in memory, then in the cache folder, then on the network, and each find
 * is put into the memory list on the way back. load lets one caller per URL do the work while the
 * others wait on a shared waiter; download limits how many transfers run at once through slots
 * that are passed from one to the next. Files are named by a hash of the URL and trimmed by sweep,
 * which relies on their modification times. The coroutines share the maps, counters and network
 * client with no lock, so they have to run on one thread.
 */
#include "gif_thumb_cache.h"
#include "tarvex/log_area.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <qcoro/qcorosignal.h>
#include <vector>

namespace tarvex {

namespace {

// The failure kinds of the download deadlines, as the log names them.
constexpr const char* kOpenTimeout = "OpenTimeout";
constexpr const char* kHeadTimeout = "HeadTimeout";
constexpr const char* kBodyTimeout = "BodyTimeout";

}  // namespace

GifThumbCache& GifThumbCache::instance() {
    static GifThumbCache cache;
    return cache;
}

QString GifThumbCache::defaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/tarvex/gif_thumbs";
}

GifThumbCache::GifThumbCache(QString folder, Limits limits, ReportSink log)
    : _folder(std::move(folder)), _limits(limits), _log(std::move(log)) {}

GifThumbCache::~GifThumbCache() {
    // The client is created without a parent, so the cache has to delete it; its replies are its
    // children and go with it.
    delete _client.data();
}

void GifThumbCache::dbg(const QString& text) {
    sendToCoreLog(logs::gifThumb() + text);
}

// The hex digest gives every URL a name of the same length, with no character that means something
// in a path.
QString GifThumbCache::pathFor(const QString& url) const {
    return _folder + "/" +
           QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool GifThumbCache::ensureFolder() {
    // Only success is remembered, so a failed attempt is repeated at the next load.
    if (!_folderReady) _folderReady = QDir().mkpath(_folder);
    return _folderReady;
}

// The list runs from least to most recently used, and the index holds iterators into it, so both
// must change together. With room for two, putting a and b, using a again and then putting c
// evicts b.
void GifThumbCache::ramPut(const QString& url, const QByteArray& bytes) {
    if (const auto it = _memoryIndex.find(url); it != _memoryIndex.end()) {
        _memory.erase(*it);
        _memoryIndex.erase(it);
    }
    _memory.emplace_back(url, bytes);
    _memoryIndex.insert(url, std::prev(_memory.end()));
    while (int(_memory.size()) > _limits.memoryEntries) {
        _memoryIndex.remove(_memory.front().first);
        _memory.pop_front();
    }
}

QCoro::Task<std::optional<QByteArray>> GifThumbCache::load(QString url) {
    if (const auto it = _memoryIndex.find(url); it != _memoryIndex.end()) {
        // The bytes are copied out first because ramPut erases this very entry before adding it
        // again at the end, which marks it as recently used.
        const QByteArray bytes = (*it)->second;
        ramPut(url, bytes);
        co_return bytes;
    }
    if (_inFlight.contains(url)) {
        // One load per URL: later callers wait for the first one's result.
        ++_inFlight[url];
        std::shared_ptr<GifThumbWaiter>& shared = _urlWaiters[url];
        if (!shared) shared = std::make_shared<GifThumbWaiter>();
        // This own reference keeps the waiter alive once the loading caller has taken it out of
        // the map.
        const std::shared_ptr<GifThumbWaiter> waiter = shared;
        co_await qCoro(waiter.get(), &GifThumbWaiter::woken);
        std::optional<QByteArray> result = _finished.value(url);
        // The count covers the loading caller and all who wait. The last one to leave removes the
        // stored result, which must stay until each waiter has read it.
        if (--_inFlight[url] == 0) {
            _inFlight.remove(url);
            _finished.remove(url);
        }
        co_return result;
    }
    _inFlight.insert(url, 1);
    std::optional<QByteArray> result = co_await loadFromDiskOrNetwork(url);
    // Zero means nobody joined in the meantime, so there is no result to leave behind.
    if (--_inFlight[url] == 0) {
        _inFlight.remove(url);
    } else {
        // The result has to be stored before the waiters are woken, as they read it as soon as
        // they resume.
        _finished.insert(url, result);
        if (const std::shared_ptr<GifThumbWaiter> waiter = _urlWaiters.take(url)) emit waiter->woken();
        emit loadFinished(url);
    }
    co_return result;
}

QCoro::Task<std::optional<QByteArray>> GifThumbCache::loadFromDiskOrNetwork(QString url) {
    if (!ensureFolder()) co_return std::nullopt;
    const QString path = pathFor(url);
    QFileInfo info(path);
    if (info.exists()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) co_return std::nullopt;
        const QByteArray bytes = file.readAll();
        // An empty file is what a crash or a full disk leaves; fetch the preview again instead.
        if (!bytes.isEmpty()) {
            ramPut(url, bytes);
            // A read renews the file's time, so sweep, which deletes the oldest files first,
            // spares previews still in use.
            file.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);
            co_return bytes;
        }
        file.close();
        QFile::remove(path);
    }
    const std::optional<QByteArray> bytes = co_await download(url);
    if (!bytes) co_return std::nullopt;
    ramPut(url, *bytes);
    // The bytes go to a temporary name first, so a write that breaks off does not leave a partial
    // file under the final name.
    QFile tmp(path + ".tmp");
    if (!tmp.open(QIODevice::WriteOnly) || tmp.write(*bytes) != bytes->size() || !tmp.flush()) {
        tmp.remove();
        co_return std::nullopt;
    }
    tmp.close();
    // QFile::rename does not replace an existing file, so the target has to be out of the way.
    QFile::remove(path);
    if (!tmp.rename(path)) co_return std::nullopt;
    if (++_newFilesSinceSweep >= _limits.sweepEveryFiles) {
        _newFilesSinceSweep = 0;
        sweep();
    }
    co_return bytes;
}

QNetworkAccessManager* GifThumbCache::client() {
    if (!_client) {
        _client = new QNetworkAccessManager();
    }
    return _client;
}

void GifThumbCache::dropClient() {
    // Aborts the other downloads on this client too; they fail and are counted in turn.
    if (QNetworkAccessManager* old = _client.data()) {
        // Aborting a reply emits its finished signal at once and may resume other downloads. With
        // the pointer cleared first, any of them that asks for a client gets a new one instead of
        // the one being dropped.
        _client = nullptr;
        for (QNetworkReply* reply : old->findChildren<QNetworkReply*>()) reply->abort();
        // Deletion is deferred because this can run while a signal of one of the client's replies
        // is still being handled.
        old->deleteLater();
    }
}

QCoro::Task<std::optional<QByteArray>> GifThumbCache::download(QString url) {
    QPointer<GifThumbCache> self(this);
    if (_activeDownloads < _limits.downloads) {
        ++_activeDownloads;
    } else {
        const auto waiter = std::make_shared<GifThumbWaiter>();
        _slotWaiters.push_back(waiter);
        co_await qCoro(waiter.get(), &GifThumbWaiter::woken);  // handed a slot
    }
    // A slot given to a waiter is not subtracted and the waiter does not add it again, so the
    // count stays right. Every way out of the function from here on has to call this, or the slot
    // stays taken.
    auto releaseSlot = [this] {
        if (!_slotWaiters.empty()) {
            // The oldest waiter takes this slot over.
            const std::shared_ptr<GifThumbWaiter> next = _slotWaiters.front();
            // The waiter leaves the queue before it is woken, since the code it resumes may use
            // the queue itself.
            _slotWaiters.pop_front();
            emit next->woken();
            emit slotFreed();
        } else {
            --_activeDownloads;
        }
    };
    QElapsedTimer elapsed;
    elapsed.start();
    const auto counts = [this] {
        return "(ok=" + QString::number(_successes) + " fail=" + QString::number(_failures) + ")";
    };
    const QUrl target(url, QUrl::StrictMode);
    if (!target.isValid() || (target.scheme() != "https" && target.scheme() != "http")) {
        ++_failures;
        if (_log) _log("download InvalidUrl in " + QString::number(elapsed.elapsed()) + "ms " + counts());
        releaseSlot();
        co_return std::nullopt;
    }
    QNetworkRequest request(target);
    // Redirects are followed, but not from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QPointer<QNetworkReply> reply = client()->get(request);
    bool tooLarge = false;
    const qint64 limit = _limits.maxBodyBytes;
    connect(reply, &QNetworkReply::readyRead, reply, [reply, limit, &tooLarge] {
        // Nothing is read until the end, so the bytes available are all that has arrived so far,
        // and an oversized body is cut off during the transfer.
        if (reply->bytesAvailable() > limit) {
            tooLarge = true;
            reply->abort();
        }
    });
    // One deadline at a time, re-armed as the download moves on; the one that expires names the
    // failure.
    QTimer deadline;
    deadline.setSingleShot(true);
    const char* phase = kOpenTimeout;
    const char* timedOut = nullptr;
    connect(&deadline, &QTimer::timeout, reply, [reply, &phase, &timedOut] {
        timedOut = phase;
        reply->abort();
    });
    const auto arm = [&deadline, &phase](const char* next, int ms) {
        phase = next;
        deadline.start(ms);
    };
    arm(kOpenTimeout, _limits.openTimeoutMs);
    connect(reply, &QNetworkReply::requestSent, reply, [&] { arm(kHeadTimeout, _limits.headTimeoutMs); });
    connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
        // Only the first headers after the request was sent start the body deadline; further
        // metadata changes do not extend it.
        if (phase == kHeadTimeout) arm(kBodyTimeout, _limits.bodyTimeoutMs);
    });
    // A reply that has already finished would not emit the signal again, and waiting for it would
    // never end.
    if (!reply->isFinished()) co_await qCoro(reply.data(), &QNetworkReply::finished);
    deadline.stop();
    std::optional<QByteArray> result;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Aborting also sets an error on the reply, so the two causes noted by the handlers are
    // checked before the reply's own state.
    if (timedOut) {
        ++_failures;
        if (_log)
            _log("download " + QString::fromLatin1(timedOut) + " in " + QString::number(elapsed.elapsed()) +
                 "ms " + counts());
        dropClient();
    } else if (tooLarge) {
        // Refused by size: neither a success nor a failure.
    } else if (reply->error() == QNetworkReply::NoError && status == 200) {
        const QByteArray body = reply->readAll();
        if (!body.isEmpty() && body.size() <= limit) {
            ++_successes;
            // The running totals are logged at every summaryEvery-th success; the limit must not
            // be 0, as it is a divisor.
            if (_successes % _limits.summaryEvery == 0 && _log) {
                _log("downloads ok=" + QString::number(_successes) + " fail=" + QString::number(_failures) +
                     " (last " + QString::number(body.size()) + "b in " + QString::number(elapsed.elapsed()) +
                     "ms)");
            }
            result = body;
        }
    } else if (status != 0) {
        ++_failures;
        if (_log) {
            _log("download HTTP " + QString::number(status) + " in " + QString::number(elapsed.elapsed()) +
                 "ms " + counts());
        }
    } else {
        ++_failures;
        const char* kind = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error());
        if (_log) {
            _log("download " + QString::fromLatin1(kind ? kind : "UnknownError") + " in " +
                 QString::number(elapsed.elapsed()) + "ms " + counts());
        }
        dropClient();
    }
    if (reply) {
        // The handlers refer to local variables of this coroutine, so they are disconnected before
        // it ends, while the reply itself is deleted later.
        reply->disconnect();
        reply->deleteLater();
    }
    releaseSlot();
    co_return result;
}

// Two marks keep this from running for every few bytes: with a high mark of 100, a target of 80
// and 120 stored in files of 15, it deletes the three oldest and stops at 75.
void GifThumbCache::sweep() {
    struct Entry {
        QString path;
        QDateTime modified;
        qint64 size;
    };
    std::vector<Entry> entries;
    qint64 total = 0;
    for (const QFileInfo& info :
         QDir(_folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
        entries.push_back({info.absoluteFilePath(), info.lastModified(), info.size()});
        total += info.size();
    }
    if (total <= _limits.sweepHighMark) return;
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.modified < b.modified; });
    for (const Entry& entry : entries) {
        if (total <= _limits.sweepTarget) break;
        // A file that cannot be removed still counts, so the loop goes on to newer ones to reach
        // the target.
        if (QFile::remove(entry.path)) total -= entry.size;
    }
}

QCoro::Task<qint64> GifThumbCache::sizeBytes() {
    qint64 total = 0;
    for (const QFileInfo& info :
         QDir(_folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
        total += info.size();
    }
    co_return total;
}

QCoro::Task<void> GifThumbCache::clear() {
    _memory.clear();
    _memoryIndex.clear();
    QDir folder(_folder);
    for (const QFileInfo& info :
         folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        // A link to a folder is removed as a link; its target outside the cache keeps its
        // contents.
        if (info.isDir() && !info.isSymLink()) {
            QDir(info.absoluteFilePath()).removeRecursively();
        } else {
            QFile::remove(info.absoluteFilePath());
        }
    }
    co_return;
}

}  // namespace tarvex

#include "moc_gif_thumb_cache.cpp"
