/*
 * Turns loosely typed call arguments into checked Qt values, and GStreamer values into variants. A
 * failed check throws an EngineFailure through one of the fail functions, so an accessor that
 * returns has a value of the right type. The accessors of EngineCall all read through args(),
 * which is where an argument that is not a map is reported. The method table and the merging of
 * engine options live here too; the table has its own lock.
 */
#include "tarvex/media/engine/engine_values.h"

#include <algorithm>

#include "tarvex/media/engine/engine_call.h"
#include "tarvex/media/engine/engine_options.h"
#include "tarvex/media/engine/media_engine_host.h"
#include "tarvex/media/engine/method_table.h"

#include <gst/gst.h>

namespace tarvex::media {

void failBadArguments(const QString& method, const QString& what) {
    throw EngineFailure(kBadArgumentsCode, method + QStringLiteral(": ") + what);
}

void failNotSupported(const QString& what) {
    throw EngineFailure(kNotSupportedCode, what);
}

void failUnknownObject(const QString& kind, const QString& id) {
    throw EngineFailure(kUnknownObjectCode, QStringLiteral("no %1 with id \"%2\"").arg(kind, id));
}

void failEngine(const QString& what) {
    throw EngineFailure(kEngineErrorCode, what);
}

// Does not throw on a wrong argument: it only sets a flag, and args() fails on first use. A method
// that reads no arguments therefore still runs. An invalid or null argument counts as an empty
// map.
EngineCall::EngineCall(MediaEngineHost& host, QString method, QVariant arguments)
    : _host(host), _method(std::move(method)), _arguments(std::move(arguments)) {
    if (_arguments.isValid() && !_arguments.isNull()) {
        if (_arguments.typeId() != QMetaType::QVariantMap) {
            _args = {};
            _badArgument = true;
        } else {
            _args = _arguments.toMap();
        }
    }
}

EngineObjects& EngineCall::objects() const {
    return _host.objects();
}

// Returns a reference to the member, which the accessors rely on: they call args() once for find()
// and again for end(), and both iterators must come from the same map.
const QVariantMap& EngineCall::args() const {
    if (_badArgument) failBadArguments(_method, QStringLiteral("the argument is not a map"));
    return _args;
}

// A missing key, a null and any other type fail alike, while an empty text passes. The method name
// serves only the message, so this also works on maps nested inside the arguments.
QString mapString(const QString& method, const QVariantMap& map, const QString& key) {
    const auto it = map.find(key);
    if (it == map.end() || it->typeId() != QMetaType::QString) {
        failBadArguments(method, QStringLiteral("\"%1\" must be a text").arg(key));
    }
    return it->toString();
}

QString EngineCall::requireString(const QString& key) const {
    return mapString(_method, args(), key);
}

QVariantMap EngineCall::requireMap(const QString& key) const {
    const auto it = args().find(key);
    if (it == args().end() || it->typeId() != QMetaType::QVariantMap) {
        failBadArguments(_method, QStringLiteral("\"%1\" must be a map").arg(key));
    }
    return it->toMap();
}

// As in the other optional accessors, a missing key and an explicit null both count as absent, but
// a present value of the wrong type fails instead of falling back.
QVariantMap EngineCall::optionalMap(const QString& key) const {
    const auto it = args().find(key);
    if (it == args().end() || it->isNull()) return {};
    if (it->typeId() != QMetaType::QVariantMap)
        failBadArguments(_method, QStringLiteral("\"%1\" must be a map").arg(key));
    return it->toMap();
}

QVariantList EngineCall::optionalList(const QString& key) const {
    const auto it = args().find(key);
    if (it == args().end() || it->isNull()) return {};
    if (it->typeId() != QMetaType::QVariantList) {
        failBadArguments(_method, QStringLiteral("\"%1\" must be a list").arg(key));
    }
    return it->toList();
}

QString EngineCall::optionalString(const QString& key, const QString& fallback) const {
    const auto it = args().find(key);
    if (it == args().end() || it->isNull()) return fallback;
    if (it->typeId() != QMetaType::QString)
        failBadArguments(_method, QStringLiteral("\"%1\" must be a text").arg(key));
    return it->toString();
}

bool EngineCall::optionalBool(const QString& key, bool fallback) const {
    const auto it = args().find(key);
    if (it == args().end() || it->isNull()) return fallback;
    // No conversion takes place: a number 1 or the text "true" fails here, although toBool() would
    // accept both.
    if (it->typeId() != QMetaType::Bool)
        failBadArguments(_method, QStringLiteral("\"%1\" must be a boolean").arg(key));
    return it->toBool();
}

// Adding a name again replaces the earlier method.
void MethodTable::add(const QString& name, EngineMethod method) {
    std::lock_guard lock(_mutex);
    _methods.insert(name, std::move(method));
}

// Returns a copy of the method, so the caller can run it without holding the lock, even if the
// table entry is replaced meanwhile.
std::optional<EngineMethod> MethodTable::find(const QString& name) const {
    std::lock_guard lock(_mutex);
    const auto it = _methods.find(name);
    if (it == _methods.end()) return std::nullopt;
    return *it;
}

bool MethodTable::contains(const QString& name) const {
    std::lock_guard lock(_mutex);
    return _methods.contains(name);
}

// Works on a copy and leaves this object as it was. Unlike the call accessors it never fails: a
// source or sink text that is absent or not among the accepted ones keeps the current setting.
EngineOptions EngineOptions::merged(const QVariantMap& options) const {
    EngineOptions next = *this;
    if (options.contains(QStringLiteral("iceLoopbackOnly"))) {
        next.iceLoopbackOnly = options.value(QStringLiteral("iceLoopbackOnly")).toBool();
    }
    const QString source = options.value(QStringLiteral("audioSource")).toString();
    if (source == QLatin1String("auto") || source == QLatin1String("test")) next.audioSource = source;
    const QString sink = options.value(QStringLiteral("audioSink")).toString();
    if (sink == QLatin1String("auto") || sink == QLatin1String("fake")) next.audioSink = sink;
    const QString video = options.value(QStringLiteral("videoSource")).toString();
    if (video == QLatin1String("auto") || video == QLatin1String("test")) next.videoSource = video;
    // Clamped to 0 to 4, so 9 becomes 4 and -1 becomes 0; a value that is no number reads as 0.
    if (options.contains(QStringLiteral("testCameras")))
        next.testCameras = std::clamp(options.value(QStringLiteral("testCameras")).toInt(), 0, 4);
    return next;
}

// Drops each dash or underscore and raises the letter after it: "bytes-sent" becomes "bytesSent".
// Separators in a row act as one, a trailing one vanishes, and a leading one makes the first
// letter upper case.
QString camelCaseName(const char* dashedName) {
    QString out;
    bool upper = false;
    for (const char* c = dashedName; *c; ++c) {
        if (*c == '-' || *c == '_') {
            upper = true;
            continue;
        }
        out.append(upper ? QChar::fromLatin1(*c).toUpper() : QChar::fromLatin1(*c));
        upper = false;
    }
    return out;
}

QVariant variantFromGValue(const GValue* value) {
    const GType type = G_VALUE_TYPE(value);
    // Switches on the fundamental type because each enum has a type of its own and would not match
    // G_TYPE_ENUM directly. The integer cases all widen to qint64, so a reader deals with one
    // integer type.
    switch (G_TYPE_FUNDAMENTAL(type)) {
        case G_TYPE_BOOLEAN:
            return bool(g_value_get_boolean(value));
        case G_TYPE_INT:
            return qint64(g_value_get_int(value));
        case G_TYPE_UINT:
            return qint64(g_value_get_uint(value));
        case G_TYPE_LONG:
            return qint64(g_value_get_long(value));
        case G_TYPE_ULONG:
            return qint64(g_value_get_ulong(value));
        case G_TYPE_INT64:
            return qint64(g_value_get_int64(value));
        case G_TYPE_UINT64:
            return qint64(g_value_get_uint64(value));
        case G_TYPE_FLOAT:
            return double(g_value_get_float(value));
        case G_TYPE_DOUBLE:
            return g_value_get_double(value);
        case G_TYPE_STRING: {
            const char* s = g_value_get_string(value);
            return s ? QVariant(QString::fromUtf8(s)) : QVariant();
        }
        case G_TYPE_ENUM: {
            GEnumClass* klass = static_cast<GEnumClass*>(g_type_class_ref(type));
            GEnumValue* ev = g_enum_get_value(klass, g_value_get_enum(value));
            // Gives the enum's nick, or the plain number if the class has no entry for it. The
            // text is copied before the class reference is dropped.
            QVariant out =
                ev ? QVariant(QString::fromUtf8(ev->value_nick)) : QVariant(qint64(g_value_get_enum(value)));
            g_type_class_unref(klass);
            return out;
        }
        default:
            break;
    }
    // These types are registered at run time, so they cannot be case labels and are compared here.
    if (type == GST_TYPE_STRUCTURE) return mapFromStructure(gst_value_get_structure(value));
    if (type == GST_TYPE_ARRAY || type == GST_TYPE_LIST) {
        QVariantList list;
        const guint n =
            type == GST_TYPE_ARRAY ? gst_value_array_get_size(value) : gst_value_list_get_size(value);
        // An element of an unsupported type stays in the list as an invalid variant, which keeps
        // the positions; mapFromStructure() leaves such fields out instead.
        for (guint i = 0; i < n; ++i) {
            list.append(variantFromGValue(type == GST_TYPE_ARRAY ? gst_value_array_get_value(value, i)
                                                                 : gst_value_list_get_value(value, i)));
        }
        return list;
    }
    return {};
}

// Calls variantFromGValue() for each field, which calls back here for nested structures without
// handing on the skip list, so `skip` names fields of the outer structure. A null structure gives
// an empty map.
QVariantMap mapFromStructure(const GstStructure* structure, const QStringList& skip) {
    QVariantMap out;
    if (!structure) return out;
    const int n = gst_structure_n_fields(structure);
    for (int i = 0; i < n; ++i) {
        const char* name = gst_structure_nth_field_name(structure, i);
        const QString key = camelCaseName(name);
        // The skip list is compared with the converted name, so it must hold "bytesSent", not
        // "bytes-sent".
        if (skip.contains(key)) continue;
        const QVariant v = variantFromGValue(gst_structure_get_value(structure, name));
        if (v.isValid()) out.insert(key, v);
    }
    return out;
}

}  // namespace tarvex::media
