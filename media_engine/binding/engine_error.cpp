/*
 * Gives the engine proxies a common way to fail and to read values. Calls go through
 * invokeWrapped(), which rewrites an EngineFailure as labelled text, or are handed to
 * detachEngineCall(), which logs failures instead of passing them on. Answers and event fields go
 * through the engine_value readers, which compare the stored type rather than let QVariant convert
 * it, so a wrong type throws instead of turning into a default value.
 */
#include "binding/engine_error.h"

#include "binding/web_rtc.h"
#include "tarvex/media/engine_channels.h"

#include <QDebug>

namespace tarvex::media {

QString engineFailureText(const QString& label, const std::optional<QString>& message) {
    return QStringLiteral("Unable to ") + label + QStringLiteral(": ") +
           message.value_or(QStringLiteral("null"));
}

// The parameters are taken by value so that they live in the coroutine frame; `label` is still
// needed after the wait.
QCoro::Task<QVariant> invokeWrapped(QString label, QString method, QVariant arguments) {
    std::optional<QString> failure;
    QVariant answer;
    try {
        answer = co_await WebRTC::invokeMethod(std::move(method), std::move(arguments));
    } catch (const EngineFailure& e) {
        failure = engineFailureText(label, e.message());
    }
    // Thrown once the handler has been left. The optional is tested, not its text, and an absent
    // message still gives a failure: label "X" yields "Unable to X: null".
    if (failure) throw EngineCallError(*failure);
    co_return answer;
}

namespace engine_value {

namespace {

int typeOf(const QVariant& v) {
    return v.metaType().id();
}

[[noreturn]] void malformed(const QString& key, const char* expected) {
    throw MalformedEngineValue(
        QStringLiteral("engine value \"%1\" is not %2").arg(key, QLatin1String(expected)));
}

// Treats a null value like a missing key. The pointer leads into `m`, so it holds only while that
// map lives unchanged.
const QVariant* find(const QVariantMap& m, const QString& key) {
    auto it = m.constFind(key);
    if (it == m.constEnd() || isNull(*it)) return nullptr;
    return &*it;
}

}  // namespace

// Narrower than QVariant::isNull(): a variant holding a null QString is still text here, not null.
bool isNull(const QVariant& v) {
    return !v.isValid() || typeOf(v) == QMetaType::Nullptr;
}

// Looks at the stored type, so a bool, the double 5.0 and the text "5" are no integers, although
// QVariant could convert them.
bool isInteger(const QVariant& v) {
    switch (typeOf(v)) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Short:
        case QMetaType::UShort:
            return true;
        default:
            return false;
    }
}

// Integers count too, so a whole number sent for a real field is accepted: 3 reads as 3.0 in
// optReal().
bool isNumber(const QVariant& v) {
    return isInteger(v) || typeOf(v) == QMetaType::Double || typeOf(v) == QMetaType::Float;
}

std::optional<QString> optText(const QVariantMap& m, const QString& key) {
    const QVariant* v = find(m, key);
    if (!v) return std::nullopt;
    if (typeOf(*v) != QMetaType::QString) malformed(key, "text");
    return v->toString();
}

// With key "pid", a stored 42 gives 42, a missing or null value gives nullopt, and 42.0 throws.
std::optional<qint64> optInteger(const QVariantMap& m, const QString& key) {
    const QVariant* v = find(m, key);
    if (!v) return std::nullopt;
    if (!isInteger(*v)) malformed(key, "an integer");
    return v->toLongLong();
}

std::optional<double> optReal(const QVariantMap& m, const QString& key) {
    const QVariant* v = find(m, key);
    if (!v) return std::nullopt;
    if (!isNumber(*v)) malformed(key, "a number");
    return v->toDouble();
}

std::optional<bool> optBoolean(const QVariantMap& m, const QString& key) {
    const QVariant* v = find(m, key);
    if (!v) return std::nullopt;
    if (typeOf(*v) != QMetaType::Bool) malformed(key, "a boolean");
    return v->toBool();
}

std::optional<QVariantMap> optMap(const QVariantMap& m, const QString& key) {
    const QVariant* v = find(m, key);
    if (!v) return std::nullopt;
    if (typeOf(*v) != QMetaType::QVariantMap) malformed(key, "a map");
    return v->toMap();
}

std::optional<QVariantList> optList(const QVariantMap& m, const QString& key) {
    const QVariant* v = find(m, key);
    if (!v) return std::nullopt;
    // A QStringList is another type and is refused, even though QVariant could convert it to a
    // list.
    if (typeOf(*v) != QMetaType::QVariantList) malformed(key, "a list");
    return v->toList();
}

// The required readers wrap the optional ones, so absence, null and a wrong type end in the same
// message, such as: engine value "id" is not text.
QString text(const QVariantMap& m, const QString& key) {
    auto v = optText(m, key);
    if (!v) malformed(key, "text");
    return *v;
}

qint64 integer(const QVariantMap& m, const QString& key) {
    auto v = optInteger(m, key);
    if (!v) malformed(key, "an integer");
    return *v;
}

double real(const QVariantMap& m, const QString& key) {
    auto v = optReal(m, key);
    if (!v) malformed(key, "a number");
    return *v;
}

bool boolean(const QVariantMap& m, const QString& key) {
    auto v = optBoolean(m, key);
    if (!v) malformed(key, "a boolean");
    return *v;
}

QVariantMap map(const QVariantMap& m, const QString& key) {
    auto v = optMap(m, key);
    if (!v) malformed(key, "a map");
    return *v;
}

QVariantList list(const QVariantMap& m, const QString& key) {
    auto v = optList(m, key);
    if (!v) malformed(key, "a list");
    return *v;
}

// Has no optional counterpart, so it tests presence and type together; an empty byte array passes.
QByteArray bytes(const QVariantMap& m, const QString& key) {
    const QVariant* v = find(m, key);
    if (!v || typeOf(*v) != QMetaType::QByteArray) malformed(key, "bytes");
    return v->toByteArray();
}

// `what` serves only to name the value in the error. An invalid variant fails here as well, so
// callers need no null check first.
QVariantMap asMap(const QVariant& v, const QString& what) {
    if (typeOf(v) != QMetaType::QVariantMap) malformed(what, "a map");
    return v.toMap();
}

}  // namespace engine_value

}  // namespace tarvex::media

namespace tarvex::media {

void detachEngineCall(QCoro::Task<QVariant> call, QString what) {
    // The task and text are parameters, not captures: parameters move into the coroutine frame,
    // while captures would die with the temporary lambda at the end of this statement. The
    // returned task is dropped; a QCoro task starts at once and runs on without it.
    [](QCoro::Task<QVariant> running, QString what) -> QCoro::Task<void> {
        try {
            co_await running;
        } catch (const std::exception& e) {
            qWarning().noquote() << what + QStringLiteral(": ") + QString::fromUtf8(e.what());
        }
    }(std::move(call), std::move(what));
}

}  // namespace tarvex::media
