#pragma once
// Conversions between GLib/GStreamer values and the channels' values.

#include <QString>
#include <QVariant>
#include <QVariantMap>

typedef struct _GstStructure GstStructure;
typedef struct _GValue GValue;

namespace tarvex::media {

// "bytes-received" -> "bytesReceived".
QString camelCaseName(const char* dashedName);

// Scalars, enums (their nick), nested structures (maps) and arrays (lists); other types are null.
QVariant variantFromGValue(const GValue* value);
// Every field with a camel-cased name; fields in `skip` are left out.
QVariantMap mapFromStructure(const GstStructure* structure, const QStringList& skip = {});

}  // namespace tarvex::media
