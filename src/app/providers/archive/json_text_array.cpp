/*
 * Converts between a list of texts and a compact JSON array, dropping repeats and refusing
 * malformed input when decoding.
 */
#include "json_text_array.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <stdexcept>

namespace tarvex {

QStringList decodeTextArray(const QString& text) {
    QJsonParseError error{};
    const auto doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        throw std::runtime_error("not a JSON array of texts");
    QStringList out;
    for (const auto& v : doc.array()) {
        // One element of another type rejects the whole array, so callers do not get a partial
        // list.
        if (!v.isString()) throw std::runtime_error("an element is not a text");
        // The first occurrence keeps its place: a, b, a gives a, b.
        if (!out.contains(v.toString())) out << v.toString();
    }
    return out;
}

QString encodeTextArray(const QStringList& items) {
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(items)).toJson(QJsonDocument::Compact));
}

}  // namespace tarvex
