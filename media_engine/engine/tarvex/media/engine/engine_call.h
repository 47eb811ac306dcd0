#pragma once
// One engine method call as the handlers see it: the argument value, the typed readers that turn a
// malformed argument map into an EngineFailure, and the work to run once the answer is posted.

#include "tarvex/media/engine_channels.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <vector>

namespace tarvex::media {

class MediaEngineHost;
class EngineObjects;

// The failure codes the engine answers with.
inline const QString kBadArgumentsCode = QStringLiteral("bad-arguments");
inline const QString kNotSupportedCode = QStringLiteral("not-supported");
inline const QString kUnknownObjectCode = QStringLiteral("unknown-object");
inline const QString kEngineErrorCode = QStringLiteral("engine-error");

[[noreturn]] void failBadArguments(const QString& method, const QString& what);
[[noreturn]] void failNotSupported(const QString& what);
[[noreturn]] void failUnknownObject(const QString& kind, const QString& id);
[[noreturn]] void failEngine(const QString& what);

class EngineCall {
  public:
    EngineCall(MediaEngineHost& host, QString method, QVariant arguments);

    MediaEngineHost& host() const { return _host; }
    EngineObjects& objects() const;
    const QString& method() const { return _method; }
    const QVariant& arguments() const { return _arguments; }

    // The argument map; a call whose argument is not a map (or null, read as an empty map) fails.
    const QVariantMap& args() const;

    // Typed members of the argument map; a missing or mistyped required member fails the call.
    QString requireString(const QString& key) const;
    QVariantMap requireMap(const QString& key) const;
    QVariantList optionalList(const QString& key) const;
    QVariantMap optionalMap(const QString& key) const;
    QString optionalString(const QString& key, const QString& fallback = {}) const;
    bool optionalBool(const QString& key, bool fallback) const;

    // Work to run on the engine thread right after the answer has been posted, so that the events
    // of an object created by this call reach the application after the answer that names it.
    void afterAnswer(std::function<void()> work) { _afterAnswer.push_back(std::move(work)); }
    std::vector<std::function<void()>> takeAfterAnswer() { return std::move(_afterAnswer); }

  private:
    MediaEngineHost& _host;
    QString _method;
    QVariant _arguments;
    QVariantMap _args;
    bool _badArgument = false;
    std::vector<std::function<void()>> _afterAnswer;
};

// Reads a typed member of any map, failing the call with the method's name when it is malformed.
QString mapString(const QString& method, const QVariantMap& map, const QString& key);

}  // namespace tarvex::media
