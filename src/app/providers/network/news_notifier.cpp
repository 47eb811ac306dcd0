/*
 * Reads a JSON array of posts from the stored news address and publishes it as a `NewsState`.
 * `ensureStarted()` queues `start()`, which publishes the address and runs `refresh()`;
 * `setFeedUrl()` saves another address and runs the same `refresh()`. The address must be in the
 * state before `refresh()` is called, as it is read from there. A fetch or parse failure is not
 * thrown on: it shows only as a false result.
 */
#include "app/providers/network/news_notifier.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <stdexcept>

#include "bridge/api/updater.h"
#include "app/detached_task.h"
#include "app/providers/network/feed_address.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

QString postText(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return QString();
    if (!v.isString()) throw std::runtime_error(std::string("a post's ") + key + " is not a text");
    return v.toString();
}

}  // namespace

NewsPost NewsPost::fromJson(const QJsonObject& o) {
    // Checks the type only; the id is not kept.
    postText(o, "id");
    return NewsPost{postText(o, "date"), postText(o, "title"), postText(o, "body")};
}

std::vector<NewsPost> parseNewsFeed(const QByteArray& text) {
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    if (!doc.isArray()) throw std::runtime_error("the news feed is not a JSON array");
    std::vector<NewsPost> posts;
    for (const QJsonValue& v : doc.array()) {
        // One wrong post rejects the whole feed. The posts gather in a local vector, so a throw
        // here leaves the published ones alone.
        if (!v.isObject()) throw std::runtime_error("a news post is not an object");
        posts.push_back(NewsPost::fromJson(v.toObject()));
    }
    return posts;
}

NewsNotifier& NewsNotifier::instance() {
    static NewsNotifier* holder = new NewsNotifier();
    return *holder;
}

NewsNotifier::NewsNotifier(QObject* parent) : StateNotifier(NewsState{}, parent) {}

void NewsNotifier::ensureStarted() {
    if (_started) return;
    // Set now and not when the timer fires, so several calls in one turn of the event loop queue a
    // single start.
    _started = true;
    // Not inside the reader's own build.
    QPointer<NewsNotifier> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) startDetached(self->start(), logs::app(u"News feed: "));
    });
}

QCoro::Task<void> NewsNotifier::start() {
    QPointer<NewsNotifier> self(this);
    auto reading = readFeedAddress(kNewsFeedKey);
    const QString address = co_await reading;
    if (!self) co_return;
    NewsState next = state();
    next.feedUrl = address;
    next.addressLoaded = true;
    setState(next);
    // A refresh that finished while the address was being read has already marked the feed loaded,
    // so no second fetch is made.
    if (!state().loaded) {
        auto fetching = refresh();
        co_await fetching;
    }
}

QCoro::Task<bool> NewsNotifier::refresh() {
    QPointer<NewsNotifier> self(this);
    const QString address = state().feedUrl;
    // Having no address counts as loaded with no posts; the result is false because nothing was
    // read.
    if (address.isEmpty()) {
        NewsState next = state();
        next.posts.clear();
        next.loaded = true;
        setState(next);
        co_return false;
    }
    try {
        auto fetching = api::fetchVersionManifest(
            withCacheBreaker(address, QDateTime::currentMSecsSinceEpoch()).toStdString());
        const std::string body = co_await fetching;
        if (!self) co_return false;
        std::vector<NewsPost> posts = parseNewsFeed(QByteArray::fromStdString(body));
        // The address changed during the fetch, so these posts belong to the old one and are
        // dropped.
        if (state().feedUrl != address) co_return false;
        NewsState next = state();
        next.posts = std::move(posts);
        next.loaded = true;
        setState(next);
        co_return true;
    } catch (const std::exception&) {
        if (!self) co_return false;
        NewsState next = state();
        next.loaded = true;
        setState(next);
        co_return false;
    }
}

QCoro::Task<void> NewsNotifier::setFeedUrl(QString address) {
    QPointer<NewsNotifier> self(this);
    auto saving = saveFeedAddress(kNewsFeedKey, address);
    const QString saved = co_await saving;
    if (!self) co_return;
    _started = true;
    NewsState next = state();
    next.feedUrl = saved;
    next.addressLoaded = true;
    // With another address the old posts stay until the refresh below replaces them; only clearing
    // the address empties them here.
    if (saved.isEmpty()) next.posts.clear();
    setState(next);
    auto fetching = refresh();
    co_await fetching;
}

}  // namespace tarvex

#include "moc_news_notifier.cpp"
