#include "tarvex/media/media_engine.h"

#include <stdexcept>

namespace tarvex::media {

QCoro::Task<QVariant> MediaEngine::invoke(QString method, QVariantMap) {
    // No method is served yet; say so instead of pretending.
    throw std::runtime_error("not supported by this engine: " + method.toStdString());
    co_return QVariant();
}

}  // namespace tarvex::media
