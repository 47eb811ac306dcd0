#pragma once
// A stand-in engine for the binding's tests: it records each call, answers from a table (a value
// or an engine failure) and posts events on the test's own channels.

#include "await_task.h"
#include "binding/web_rtc.h"
#include "tarvex/media/engine_channels.h"

#include <QCoreApplication>
#include <QHash>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

namespace tarvex::media::testing {

class ScriptedEngine {
  public:
    struct Call {
        QString method;
        QVariant arguments;
    };
    using Answer = std::function<QVariant(const QVariant& arguments)>;

    ScriptedEngine() {
        channels.setMethodHandler(
            [this](QString method, QVariant arguments) { return respond(method, arguments); });
        WebRTC::useChannels(channels);
    }
    ~ScriptedEngine() {
        WebRTC::setSlowCallObserver({});
        WebRTC::setClock({});
        WebRTC::useChannels(EngineChannels::instance());
    }

    void answer(const QString& method, QVariant value) {
        answers[method] = [value](const QVariant&) { return value; };
    }
    void fail(const QString& method, std::optional<QString> message, QString code = QStringLiteral("Error")) {
        answers[method] = [=](const QVariant&) -> QVariant { throw EngineFailure(code, message); };
    }

    // Posts an event and delivers it before returning.
    void post(const QString& channel, QVariantMap event) {
        channels.postEvent(channel, std::move(event));
        QCoreApplication::sendPostedEvents();
    }

    // The calls after the engine's one-time "initialize".
    std::vector<Call> calls() const {
        std::vector<Call> out;
        for (const auto& c : recorded)
            if (c.method != QLatin1String("initialize")) out.push_back(c);
        return out;
    }
    QVariantMap lastArguments() const {
        return calls().empty() ? QVariantMap{} : calls().back().arguments.toMap();
    }
    QStringList methods() const {
        QStringList out;
        for (const auto& c : recorded) out << c.method;
        return out;
    }

    EngineChannels channels;
    std::vector<Call> recorded;
    QHash<QString, Answer> answers;
    std::function<void(const QString& method)> duringCall;

  private:
    QCoro::Task<QVariant> respond(QString method, QVariant arguments) {
        recorded.push_back({method, arguments});
        if (duringCall) duringCall(method);
        auto it = answers.find(method);
        if (it == answers.end()) co_return QVariant();
        co_return (*it)(arguments);
    }
};

// The text of the failure a task ends with ("" when it succeeds).
template <typename T>
QString failureOf(QCoro::Task<T> task) {
    try {
        tarvex::testing::awaitTask(std::move(task));
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

}  // namespace tarvex::media::testing
