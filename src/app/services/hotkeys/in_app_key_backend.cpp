#include "in_app_key_backend.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace tarvex {

InAppKeyBackend::~InAppKeyBackend() {
    stop();
}

void InAppKeyBackend::start(const HotkeyBindings& bindings, HotkeyEdgeCallback onEdge,
                            HotkeySuppressedCallback isSuppressed, HotkeyBindings swallowed) {
    stop();
    _bindings = bindings;
    _swallowed = std::move(swallowed);
    _onEdge = std::move(onEdge);
    _isSuppressed = isSuppressed ? std::move(isSuppressed) : [] { return false; };
    if (auto* app = QCoreApplication::instance()) {
        app->installEventFilter(this);
        _installed = true;
    }
}

void InAppKeyBackend::stop() {
    if (_installed) {
        if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
        _installed = false;
    }
    _pressed.clear();
    _onEdge = nullptr;
}

void InAppKeyBackend::releaseAll() {
    for (auto& [action, down] : _pressed) {
        if (down && _onEdge) _onEdge(action, false);
    }
    _pressed.clear();
}

bool InAppKeyBackend::handleKey(const QKeyEvent& event) {
    if (event.type() == QEvent::KeyPress) {
        const KeyboardState state = KeyboardState::fromEvent(event);
        const int key = bindingKeyOf(event);
        bool consumed = false;
        for (const auto& [action, binding] : _bindings) {
            if (!binding.matchesEvent(key, state)) continue;
            if (event.isAutoRepeat()) {
                // A held binding's repeats are its own: Space held for push to talk must not
                // press the focused button over and over.
                consumed = consumed || _pressed[action];
                continue;
            }
            if (binding.isPlain() && _isSuppressed()) continue;
            bool& down = _pressed[action];
            if (!down) {
                down = true;
                if (_onEdge) _onEdge(action, true);
            }
            consumed = true;
        }
        // What another backend reads system-wide still reaches the window: it is taken here.
        for (const auto& [action, binding] : _swallowed) {
            if (!binding.matchesEvent(key, state) || (binding.isPlain() && _isSuppressed())) continue;
            consumed = true;
        }
        return consumed;
    }
    if (event.isAutoRepeat()) return false;
    if (event.type() == QEvent::KeyRelease) {
        // Shift may be let go before the main key, so the release can name the key either way.
        const int key = bindingKeyOf(event);
        for (const auto& [action, binding] : _bindings) {
            if (binding.key != key && binding.key != event.key()) continue;
            auto it = _pressed.find(action);
            if (it == _pressed.end() || !it->second) continue;
            it->second = false;
            if (_onEdge) _onEdge(action, false);
        }
    }
    return false;
}

bool InAppKeyBackend::eventFilter(QObject* watched, QEvent* event) {
    // The application filter sees each key event once per receiver on its way up; only the
    // first (the focus widget's window) counts, which spontaneous events mark.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && event->spontaneous() &&
        watched->isWindowType()) {
        return handleKey(*static_cast<QKeyEvent*>(event));
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace tarvex
