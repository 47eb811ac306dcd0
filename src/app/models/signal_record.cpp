/*
 * Holds the untemplated parts of signal reading: the parse to a JSON object and the throw for a
 * bad member. Both report failure as BadSignal, so a caller has one type to catch.
 */
#include "app/models/signal_record.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace tarvex::signal {

QJsonObject parseObject(const QString& payload) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(payload.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw BadSignal("the payload is no JSON: " + error.errorString().toStdString());
    // Valid JSON can still be an array, which has no members to read.
    if (!doc.isObject()) throw BadSignal("the payload is not a JSON object");
    return doc.object();
}

namespace detail {

void refuse(const char* name, const char* what) {
    throw BadSignal(std::string("member ") + name + ' ' + what);
}

}  // namespace detail

}  // namespace tarvex::signal
