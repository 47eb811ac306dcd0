#pragma once
// The text errors of the engine proxies, and the reading of the engine's answers and event fields.

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <stdexcept>

namespace tarvex::media {

// An engine failure turned into the proxy's text ("Unable to RTCPeerConnection::createOffer: ...").
class EngineCallError : public std::runtime_error {
  public:
    explicit EngineCallError(const QString& text) : std::runtime_error(text.toStdString()), _text(text) {}
    const QString& text() const { return _text; }

  private:
    QString _text;
};

// An answer or event that lacks a member or has one of the wrong type.
class MalformedEngineValue : public std::runtime_error {
  public:
    explicit MalformedEngineValue(const QString& what) : std::runtime_error(what.toStdString()) {}
};

// "Unable to <label>: <message>", "null" standing for an absent message.
QString engineFailureText(const QString& label, const std::optional<QString>& message);

// Sends the call; an engine failure becomes EngineCallError("Unable to " + label + ": " + message),
// any other failure passes through.
QCoro::Task<QVariant> invokeWrapped(QString label, QString method, QVariant arguments = {});

namespace engine_value {

bool isNull(const QVariant& v);
bool isInteger(const QVariant& v);
bool isNumber(const QVariant& v);

// Required members: throw MalformedEngineValue when missing or of another type.
QString text(const QVariantMap& m, const QString& key);
qint64 integer(const QVariantMap& m, const QString& key);
double real(const QVariantMap& m, const QString& key);
bool boolean(const QVariantMap& m, const QString& key);
QVariantMap map(const QVariantMap& m, const QString& key);
QVariantList list(const QVariantMap& m, const QString& key);
QByteArray bytes(const QVariantMap& m, const QString& key);
QVariantMap asMap(const QVariant& v, const QString& what);

// Optional members: absent or null gives nullopt; present with another type throws.
std::optional<QString> optText(const QVariantMap& m, const QString& key);
std::optional<qint64> optInteger(const QVariantMap& m, const QString& key);
std::optional<double> optReal(const QVariantMap& m, const QString& key);
std::optional<bool> optBoolean(const QVariantMap& m, const QString& key);
std::optional<QVariantMap> optMap(const QVariantMap& m, const QString& key);
std::optional<QVariantList> optList(const QVariantMap& m, const QString& key);

}  // namespace engine_value

}  // namespace tarvex::media

namespace tarvex::media {

// Runs a call nobody awaits; a failure is written to the debug console after `what`.
void detachEngineCall(QCoro::Task<QVariant> call, QString what);

}  // namespace tarvex::media
