#include "app_state.h"

namespace tarvex {

AppState::AppState(QObject* parent) : QObject(parent) {}

AppState::~AppState() = default;

}  // namespace tarvex
