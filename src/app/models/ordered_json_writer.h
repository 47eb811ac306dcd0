#pragma once
// Writes compact JSON with keys in the order they are given. The layout and rail texts are kept
// in the core's settings and in replicated server state, where key order is part of the text;
// QJsonObject would sort the keys.

#include <QString>
#include <QStringList>

namespace tarvex {

class OrderedJsonWriter {
  public:
    // A quoted, escaped JSON string.
    static QString quote(const QString& value);

    OrderedJsonWriter& field(const QString& key, const QString& value);
    OrderedJsonWriter& field(const QString& key, const QStringList& values);
    OrderedJsonWriter& flag(const QString& key, bool value);
    OrderedJsonWriter& number(const QString& key, qint64 value);
    OrderedJsonWriter& null(const QString& key);
    // A value already written as JSON (an object or an array).
    OrderedJsonWriter& raw(const QString& key, const QString& json);
    // The object written so far, e.g. {"type":"channel","channel_id":"c1"}.
    QString object() const { return QLatin1Char('{') + _fields.join(QLatin1Char(',')) + QLatin1Char('}'); }

    // Joins already written values into a JSON array.
    static QString array(const QStringList& values);

  private:
    QStringList _fields;
};

}  // namespace tarvex
