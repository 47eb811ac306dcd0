#pragma once
// The WebRTC engine as the application reaches it: named methods with map arguments.

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

namespace tarvex::media {

class MediaEngine {
public:
    virtual ~MediaEngine() = default;

    // Runs one engine method; fails with the engine's error text.
    virtual QCoro::Task<QVariant> invoke(QString method, QVariantMap arguments);
};

}  // namespace tarvex::media
