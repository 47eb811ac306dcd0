/*
 * Keeps a small JSON store of preview lines per conversation and a size-limited text log, both on
 * disk, so nothing has to survive in memory between wake-ups. A call that changes the lines reads
 * the whole store, edits one key and writes the whole store back. Damage is treated at two levels:
 * a file that cannot be read or parsed counts as an empty store, while a malformed entry under the
 * requested key makes `accumulateLines` throw before anything is written.
 */
#include "push_inbox.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <stdexcept>

namespace tarvex {

namespace {

// A missing file, broken JSON and a top-level array all give an empty object, so callers can't
// tell them apart. The next write then replaces a damaged file.
QJsonObject readStore(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    return doc.isObject() ? doc.object() : QJsonObject{};
}

// `QSaveFile` writes to a temporary file and renames it on `commit`, so an interrupted write
// leaves the previous store whole. Failures are not reported: the caller still gets its merged
// lines, but they are not kept.
void writeStore(const QString& path, const QJsonObject& store) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(QJsonDocument(store).toJson(QJsonDocument::Compact));
    file.commit();
}

// Turns a stored value of whatever type into text, so an odd type does not reject the item. A
// missing field becomes the text "null", a number 3 becomes "3", and arrays and objects become
// compact JSON.
QString textOf(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::String:
            return value.toString();
        case QJsonValue::Double:
            return QString::number(value.toDouble());
        case QJsonValue::Bool:
            return value.toBool() ? "true" : "false";
        case QJsonValue::Null:
        case QJsonValue::Undefined:
            return "null";
        default:
            return QString::fromUtf8(QJsonDocument(value.isArray() ? QJsonDocument(value.toArray())
                                                                   : QJsonDocument(value.toObject()))
                                         .toJson(QJsonDocument::Compact));
    }
}

}  // namespace

PushInbox::PushInbox(QString folder, std::function<qint64()> nowMs)
    : _folder(std::move(folder)),
      _nowMs(nowMs ? std::move(nowMs) : [] { return QDateTime::currentMSecsSinceEpoch(); }) {}

QStringList PushInbox::accumulateLines(const QString& key,
                                       const std::vector<std::pair<QString, QString>>& entries) {
    QJsonObject store = readStore(linesPath());
    const qint64 now = _nowMs();
    const QJsonValue stored = store.value(key);
    // An absent key is undefined and starts an empty conversation; an explicit JSON null is not
    // undefined, so it throws like other wrong types.
    if (!stored.isUndefined() && !stored.isObject())
        throw std::runtime_error("stored conversation is not an object");
    const QJsonObject entry = stored.toObject();
    const QJsonValue ts = entry.value("ts");
    if (!ts.isUndefined() && !ts.isDouble()) throw std::runtime_error("stored time is not a number");
    QJsonArray items;
    // The limit is inclusive: lines exactly 3,600,000 ms old are kept, and one millisecond more
    // drops them all. A missing time counts as 0, which the system clock makes long expired.
    // Expired items are not checked for their shape.
    if (now - qint64(ts.toDouble(0)) <= kLineLifetimeMs) {
        const QJsonValue storedItems = entry.value("items");
        if (!storedItems.isUndefined() && !storedItems.isArray())
            throw std::runtime_error("stored items are not a list");
        for (const QJsonValue& item : storedItems.toArray()) {
            if (!item.isObject()) throw std::runtime_error("stored item is not an object");
            const QJsonObject object = item.toObject();
            items.append(
                QJsonObject{{"id", textOf(object.value("id"))}, {"text", textOf(object.value("text"))}});
        }
    }
    for (const auto& [id, text] : entries) {
        bool replaced = false;
        // An empty id cannot identify a message, so such entries are appended even when their text
        // repeats.
        if (!id.isEmpty()) {
            for (int i = 0; i < items.size(); ++i) {
                QJsonObject item = items[i].toObject();
                if (item.value("id").toString() == id) {
                    // A message that arrives again takes its new text but keeps its place, so the
                    // order stays that of first arrival.
                    item["text"] = text;
                    items[i] = item;
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) items.append(QJsonObject{{"id", id}, {"text", text}});
    }
    while (items.size() > kMaxItems) items.removeFirst();
    // The time is renewed on each merge, so the hour runs from the last update and not per line.
    store[key] = QJsonObject{{"ts", double(now)}, {"items", items}};
    writeStore(linesPath(), store);
    QStringList lines;
    for (const QJsonValue& item : items) lines << item.toObject().value("text").toString();
    return lines;
}

void PushInbox::clearNotificationLines(const QString& key) {
    // Without this check, clearing would create a store file just to hold an empty object.
    if (!QFile::exists(linesPath())) return;
    QJsonObject store = readStore(linesPath());
    store.remove(key);
    writeStore(linesPath(), store);
}

void PushInbox::pushLog(const QString& message) {
    QDir().mkpath(_folder);
    const QString path = debugLogPath();
    QFile existing(path);
    // The log is trimmed only once it exceeds 1,048,576 bytes, and then down to about 262,144, so
    // the costly rewrite does not recur on each call.
    if (existing.exists() && existing.size() > kDebugLogLimitBytes && existing.open(QIODevice::ReadOnly)) {
        const QByteArray all = existing.readAll();
        existing.close();
        // For a log of 1,048,577 bytes the kept part starts at 786,433. If the next newline is at
        // 786,500, the start moves to 786,501.
        qsizetype start = all.size() >= kDebugLogKeepBytes ? all.size() - kDebugLogKeepBytes : 0;
        // Keep whole lines only.
        const qsizetype newline = all.indexOf('\n', start);
        // When the only newline found is the last byte, moving past it would leave nothing, so the
        // start stays where it is.
        if (newline >= 0 && newline + 1 < all.size()) start = newline + 1;
        QSaveFile trimmed(path);
        if (trimmed.open(QIODevice::WriteOnly)) {
            trimmed.write(all.mid(start));
            trimmed.commit();
        }
    }
    QFile log(path);
    if (!log.open(QIODevice::Append)) return;
    log.write((QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + " " + message + "\n").toUtf8());
}

}  // namespace tarvex
