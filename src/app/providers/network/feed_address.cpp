/*
 * Checks, loads and saves feed addresses, and adds a changing query item to a request address so
 * that caches see a new one.
 */
#include "app/providers/network/feed_address.h"

#include <QUrl>
#include <QUrlQuery>
#include <stdexcept>

#include "bridge/api/storage.h"
#include "app/providers/base/setting_writes.h"

namespace tarvex {

namespace {

// One switch for the whole process; isFeedAddress, and through it saving, accepts http only while
// it is set.
bool gPlainFeedAddresses = false;

}  // namespace

void setPlainFeedAddressesAllowed(bool allowed) {
    gPlainFeedAddresses = allowed;
}

bool isFeedAddress(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.isRelative() && !url.host().isEmpty() &&
           (scheme == QLatin1String("https") || (gPlainFeedAddresses && scheme == QLatin1String("http")));
}

QString withCacheBreaker(const QString& address, qint64 nowMs) {
    QUrl url(address.trimmed());
    QUrlQuery query(url);
    // Old t items go first so they don't pile up: x=2&t=1 at time 5 becomes x=2&t=5.
    query.removeAllQueryItems(QStringLiteral("t"));
    query.addQueryItem(QStringLiteral("t"), QString::number(nowMs));
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

QCoro::Task<QString> readFeedAddress(const char* key) {
    try {
        auto reading = api::loadSetting(std::string(key));
        const std::optional<std::string> stored = co_await reading;
        co_return QString::fromStdString(stored.value_or(std::string())).trimmed();
    } catch (const std::exception&) {
        // A failed read looks the same to the caller as an address that was never set.
        co_return QString();
    }
}

QCoro::Task<QString> saveFeedAddress(const char* key, QString address) {
    const QString trimmed = address.trimmed();
    // An empty address passes the check, which lets a user clear the setting; a bad one throws
    // before anything is written.
    if (!trimmed.isEmpty() && !isFeedAddress(trimmed))
        throw std::runtime_error("The address must start with https://");
    auto saving = saveSettingInOrder(std::string(key), trimmed.toStdString());
    co_await saving;
    co_return trimmed;
}

}  // namespace tarvex
