#pragma once
// The news feed of the home dashboard, read through the core from the news address the user
// names. A failed fetch keeps the posts it had and still marks the feed loaded.

#include <QJsonObject>
#include <QString>
#include <vector>
#include <qcoro/qcorotask.h>

#include "app/providers/base/state_holder.h"

namespace tarvex {

struct NewsPost {
    QString date;
    QString title;
    QString body;
    // Throws when "id", "date", "title" or "body" is present and not a text.
    static NewsPost fromJson(const QJsonObject& object);
    bool operator==(const NewsPost&) const = default;
};

// A JSON array of post objects; anything else throws.
std::vector<NewsPost> parseNewsFeed(const QByteArray& text);

struct NewsState {
    std::vector<NewsPost> posts;
    bool loaded = false;
    QString feedUrl;
    bool addressLoaded = false;
    bool operator==(const NewsState&) const = default;
};

class NewsNotifier : public StateNotifier<NewsState> {
    Q_OBJECT
  public:
    // One per process, like the core it reads through.
    static NewsNotifier& instance();
    explicit NewsNotifier(QObject* parent = nullptr);

    // The first reader's call reads the address and fetches once; later calls do nothing.
    void ensureStarted();
    // Fetches again; true when the feed was read.
    QCoro::Task<bool> refresh();
    // Saves the address (empty turns the feed off) and fetches from it; throws a clear error for
    // anything but http or https.
    QCoro::Task<void> setFeedUrl(QString address);

  private:
    QCoro::Task<void> start();
    bool _started = false;
};

}  // namespace tarvex
