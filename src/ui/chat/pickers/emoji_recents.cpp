/*
 * Keeps the recent picks in one process-wide optional list. load() fills it from the stored
 * setting, record() and remove() replace it and then start a save, and recorded(), decode() and
 * encode() hold the rules without touching it. An unset list means that no load or pick has filled
 * it, which differs from a list that is empty.
 */
#include "emoji_recents.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <optional>

#include "bridge/api/storage.h"
#include "app/providers/base/setting_writes.h"

namespace tarvex {

namespace {

std::optional<QStringList>& shared() {
    static std::optional<QStringList> list;
    return list;
}

void save(const QStringList& list) {
    // The lambda captures nothing and takes the text by value, so the coroutine frame owns what it
    // needs after save() has returned.
    [](std::string text) -> QCoro::Task<void> {
        try {
            auto saving = saveSettingInOrder(EmojiRecents::kSettingKey, std::move(text));
            co_await saving;
        } catch (const std::exception&) {
            // The in-memory list keeps the change for the rest of the run.
        }
    }(EmojiRecents::encode(list));
}

}  // namespace

QCoro::Task<QStringList> EmojiRecents::load() {
    if (shared()) {
        QStringList copy = *shared();
        co_return copy;
    }
    std::optional<std::string> stored;
    try {
        auto reading = api::loadSetting(kSettingKey);
        stored = co_await reading;
    } catch (const std::exception&) {
    }
    // A pick made while the setting was read wins over the stored list.
    if (!shared()) shared() = decode(stored);
    // A copy: the coroutine's return moves from what it is given.
    QStringList copy = *shared();
    co_return copy;
}

QStringList EmojiRecents::current() {
    return shared().value_or(QStringList{});
}

void EmojiRecents::record(const QString& text) {
    shared() = recorded(current(), text);
    save(*shared());
}

void EmojiRecents::remove(const QString& text) {
    QStringList list = current();
    const qsizetype at = list.indexOf(text);
    // An absent text leaves an unset list unset, so a later load() still reads the setting.
    if (at < 0) return;
    list.removeAt(at);
    shared() = list;
    save(list);
}

QStringList EmojiRecents::recorded(QStringList list, const QString& text) {
    // The earlier copy goes first, so a repeated pick moves to the front: [a, b, c] with c becomes
    // [c, a, b].
    const qsizetype at = list.indexOf(text);
    if (at >= 0) list.removeAt(at);
    list.prepend(text);
    while (list.size() > kMaxRecents) list.removeLast();
    return list;
}

QStringList EmojiRecents::decode(const std::optional<std::string>& stored) {
    QStringList list;
    if (!stored || stored->empty()) return list;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(*stored));
    // Malformed JSON gives a null document, which is not an array either and so yields an empty
    // list.
    if (!doc.isArray()) return list;
    for (const QJsonValue& v : doc.array())
        if (v.isString()) list.append(v.toString());
    return list;
}

std::string EmojiRecents::encode(const QStringList& list) {
    return QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact).toStdString();
}

void EmojiRecents::resetForTesting() {
    shared().reset();
}

}  // namespace tarvex
