/*
 * Keeps a map of peer ids to private names and saves it whole as one JSON object. Loading and
 * changing a name both go through publish, which feeds the display-name table as well as the
 * state, so the two stay in step. A failed load ends in the log, while a failed save is also
 * thrown on to the caller.
 */
#include "app/providers/people/local_nickname_notifier.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <exception>
#include <stdexcept>

#include "bridge/api/storage.h"
#include "app/providers/people/profile_provider.h"
#include "app/providers/base/setting_writes.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

std::map<QString, QString> decodeNicknames(const QString& text) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) throw std::runtime_error(error.errorString().toStdString());
    if (!doc.isObject()) throw std::runtime_error("not a JSON object");
    std::map<QString, QString> nicknames;
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // One bad value rejects the whole map: {"a": "x", "b": 1} throws at b, and the nickname of
        // a is not published either.
        if (!it.value().isString())
            throw std::runtime_error("the nickname of " + it.key().toStdString() + " is not a text");
        nicknames[it.key()] = it.value().toString();
    }
    return nicknames;
}

}  // namespace

std::optional<QString> LocalNicknameNotifier::nicknameOf(const QString& peerId) const {
    const auto it = state().find(peerId);
    // No entry gives nullopt, not an empty text. An empty text can still come back if the stored
    // object holds one, since decoding accepts any string.
    return it == state().end() ? std::nullopt : std::optional<QString>(it->second);
}

void LocalNicknameNotifier::publish(std::map<QString, QString> next) {
    NicknameMap table;
    // Built afresh from the full map, so a peer whose nickname was removed is absent from the new
    // table.
    for (const auto& [peer, nickname] : next) table[peer.toStdString()] = nickname.toStdString();
    // The table first, so observers of this holder already read the new display names.
    setLocalNicknames(std::move(table));
    setState(std::move(next));
}

QCoro::Task<void> LocalNicknameNotifier::loadAll() {
    QPointer<LocalNicknameNotifier> self(this);
    try {
        auto reading = api::loadSetting(std::string(kSettingKey));
        const std::optional<std::string> stored = co_await reading;
        if (!stored || stored->empty()) co_return;
        auto nicknames = decodeNicknames(QString::fromStdString(*stored));
        if (self) publish(std::move(nicknames));
    } catch (const std::exception& e) {
        logs::app.warning() << "Failed to load local nicknames: " + QString::fromUtf8(e.what());
    }
}

QCoro::Task<void> LocalNicknameNotifier::setNickname(QString peerId, QString nickname) {
    std::map<QString, QString> next = state();
    // Clearing a name that was never set is no error: the erase does nothing, and the unchanged
    // map is published and saved again.
    if (nickname.isEmpty()) {
        next.erase(peerId);
    } else {
        next[peerId] = nickname;
    }
    // Encoded before publish, which moves `next` away. An empty map becomes "{}", which loadAll
    // decodes back to no nicknames.
    QJsonObject object;
    for (const auto& [peer, name] : next) object.insert(peer, name);
    const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    publish(std::move(next));
    try {
        auto saving = saveSettingInOrder(std::string(kSettingKey), json.toStdString());
        co_await saving;
    } catch (const std::exception& e) {
        logs::app.warning() << "Failed to save local nicknames: " + QString::fromUtf8(e.what());
        // The state and the table are not rolled back, so the new name stays in use although the
        // caller sees the failure.
        throw;
    }
}

}  // namespace tarvex

#include "moc_local_nickname_notifier.cpp"
