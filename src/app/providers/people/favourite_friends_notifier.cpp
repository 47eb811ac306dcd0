/*
 * Keeps an ordered list of ids as state and mirrors the whole list in one setting. Adding,
 * removing and reordering each build a full new list from the current state and pass it to
 * replaceAndSave, which publishes it and then writes it. Toggling only picks between adding and
 * removing. Loading runs the other way: read the setting, decode it strictly, publish the result.
 */
#include "app/providers/people/favourite_friends_notifier.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <exception>
#include <stdexcept>

#include "bridge/api/storage.h"
#include "app/providers/base/setting_writes.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

// Decoding is all or nothing: ["a", 5] throws at the second entry, so load publishes no partial
// list. Repeated ids are not filtered out here.
QStringList decodeIds(const QString& text) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) throw std::runtime_error(error.errorString().toStdString());
    if (!doc.isArray()) throw std::runtime_error("not a JSON array");
    QStringList ids;
    for (const auto& value : doc.array()) {
        if (!value.isString()) throw std::runtime_error("an entry is not a text");
        ids << value.toString();
    }
    return ids;
}

}  // namespace

QCoro::Task<void> FavouriteFriendsNotifier::load() {
    QPointer<FavouriteFriendsNotifier> self(this);
    try {
        auto reading = api::loadSetting(std::string(kSettingKey));
        const std::optional<std::string> stored = co_await reading;
        // A setting that is absent or empty leaves the state as it is; the parser would report
        // empty text as an error.
        if (!stored || stored->empty()) co_return;
        QStringList ids = decodeIds(QString::fromStdString(*stored));
        // The holder can be destroyed while the read is suspended; the guarded pointer is then
        // null and the result is dropped.
        if (self) setState(std::move(ids));
    } catch (const std::exception& e) {
        logs::app.warning() << "Failed to load favourite friends: " + QString::fromUtf8(e.what());
    }
}

QCoro::Task<void> FavouriteFriendsNotifier::replaceAndSave(QStringList next) {
    // Published before the first suspension, so a second change made while this save is pending
    // builds on the new list.
    setState(next);
    const QByteArray json = QJsonDocument(QJsonArray::fromStringList(next)).toJson(QJsonDocument::Compact);
    try {
        auto saving = saveSettingInOrder(std::string(kSettingKey), json.toStdString());
        co_await saving;
    } catch (const std::exception& e) {
        logs::app.warning() << "Failed to save favourite friends: " + QString::fromUtf8(e.what());
    }
}

QCoro::Task<void> FavouriteFriendsNotifier::add(QString peerId) {
    if (state().contains(peerId)) co_return;
    auto saving = replaceAndSave(state() + QStringList{peerId});
    co_await saving;
}

QCoro::Task<void> FavouriteFriendsNotifier::remove(QString peerId) {
    if (!state().contains(peerId)) co_return;
    QStringList next = state();
    // Takes out every copy, which matters because a stored list can contain the same id twice.
    next.removeAll(peerId);
    auto saving = replaceAndSave(std::move(next));
    co_await saving;
}

QCoro::Task<void> FavouriteFriendsNotifier::toggle(QString peerId) {
    if (state().contains(peerId)) {
        auto removing = remove(std::move(peerId));
        co_await removing;
    } else {
        auto adding = add(std::move(peerId));
        co_await adding;
    }
}

QCoro::Task<void> FavouriteFriendsNotifier::reorder(int from, int to) {
    if (from < 0 || from >= state().size() || to < 0) {
        logs::app.warning() << "Favourite reorder ignored: index " + QString::number(from) + " to " +
                                   QString::number(to) + " of " + QString::number(state().size());
        co_return;
    }
    QStringList next = state();
    const QString id = next.takeAt(from);
    // With [a, b, c], moving 0 to 2 leaves [b, c] after takeAt, and inserting at min(2, 2) gives
    // [b, c, a]. The clamp is why the check above has no upper limit for `to`: 9 gives the same
    // result.
    next.insert(std::min<qsizetype>(to, next.size()), id);
    auto saving = replaceAndSave(std::move(next));
    co_await saving;
}

}  // namespace tarvex

#include "moc_favourite_friends_notifier.cpp"
