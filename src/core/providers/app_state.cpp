#include "app_state.h"

namespace tarvex {

AppState::AppState(QObject* parent) : QObject(parent) {
    _autoDownloadThreshold.attachOverrides(_autoDownloadOverrides);
    _autoDownloadOverrides.attachThreshold(_autoDownloadThreshold);
}

AppState::~AppState() = default;

}  // namespace tarvex
