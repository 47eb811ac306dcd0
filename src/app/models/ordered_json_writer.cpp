/*
 * Builds a JSON object piece by piece: each call appends one finished "key":value text to
 * `_fields`, and `object()` joins them with commas. Since every piece is already JSON when it is
 * stored, escaping has to happen on the way in, through `quote`. Keys are not checked for repeats,
 * so a key given twice is written twice.
 */
#include "app/models/ordered_json_writer.h"

namespace tarvex {

QString OrderedJsonWriter::quote(const QString& value) {
    QString out;
    out.reserve(value.size() + 2);
    out += QLatin1Char('"');
    // Walks UTF-16 units, not whole characters; both halves of a surrogate pair take the default
    // branch in turn and stay together.
    for (const QChar c : value) {
        switch (c.unicode()) {
            case '"':
                out += QLatin1String("\\\"");
                break;
            case '\\':
                out += QLatin1String("\\\\");
                break;
            case '\b':
                out += QLatin1String("\\b");
                break;
            case '\f':
                out += QLatin1String("\\f");
                break;
            case '\n':
                out += QLatin1String("\\n");
                break;
            case '\r':
                out += QLatin1String("\\r");
                break;
            case '\t':
                out += QLatin1String("\\t");
                break;
            default:
                if (c.unicode() < 0x20) {
                    out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
                } else {
                    out += c;
                }
        }
    }
    out += QLatin1Char('"');
    return out;
}

OrderedJsonWriter& OrderedJsonWriter::field(const QString& key, const QString& value) {
    _fields.append(quote(key) + QLatin1Char(':') + quote(value));
    return *this;
}

OrderedJsonWriter& OrderedJsonWriter::field(const QString& key, const QStringList& values) {
    QStringList quoted;
    quoted.reserve(values.size());
    // `array` joins its input as it stands, so the texts must be quoted first.
    for (const QString& v : values) quoted.append(quote(v));
    _fields.append(quote(key) + QLatin1Char(':') + array(quoted));
    return *this;
}

OrderedJsonWriter& OrderedJsonWriter::flag(const QString& key, bool value) {
    _fields.append(quote(key) + QLatin1Char(':') + (value ? QLatin1String("true") : QLatin1String("false")));
    return *this;
}

OrderedJsonWriter& OrderedJsonWriter::number(const QString& key, qint64 value) {
    _fields.append(quote(key) + QLatin1Char(':') + QString::number(value));
    return *this;
}

// `json` goes in unchecked and unescaped; a malformed text here spoils the whole object.
OrderedJsonWriter& OrderedJsonWriter::raw(const QString& key, const QString& json) {
    _fields.append(quote(key) + QLatin1Char(':') + json);
    return *this;
}

OrderedJsonWriter& OrderedJsonWriter::null(const QString& key) {
    _fields.append(quote(key) + QLatin1String(":null"));
    return *this;
}

// An empty list gives "[]".
QString OrderedJsonWriter::array(const QStringList& values) {
    return QLatin1Char('[') + values.join(QLatin1Char(',')) + QLatin1Char(']');
}

}  // namespace tarvex
