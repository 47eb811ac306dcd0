#pragma once
// Who is typing where: conversation key (a person's identity, or server id ":" channel id) -> the
// peer ids typing there. A mark expires 5 seconds after its last typing event.

#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <map>
#include <memory>

#include "app/providers/base/state_holder.h"

namespace tarvex {

using TypingState = std::map<QString, QSet<QString>>;

class TypingNotifier : public StateNotifier<TypingState> {
    Q_OBJECT
  public:
    static constexpr int kExpiryMs = 5000;

    using StateNotifier::StateNotifier;

    void setTyping(const QString& key, const QString& peerId) {
        auto timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        connect(timer.get(), &QTimer::timeout, this, [this, key, peerId] { clearTyping(key, peerId); });
        timer->start(kExpiryMs);
        _timers[key][peerId] = std::move(timer);  // drops (and stops) an older timer
        TypingState next = state();
        next[key].insert(peerId);
        replace(std::move(next));
    }

    void clearTyping(const QString& key, const QString& peerId) {
        if (auto it = _timers.find(key); it != _timers.end()) {
            it->second.erase(peerId);
            if (it->second.empty()) _timers.erase(it);
        }
        TypingState next = state();
        if (auto it = next.find(key); it != next.end()) {
            it->second.remove(peerId);
            if (it->second.isEmpty()) next.erase(it);
        }
        replace(std::move(next));
    }

  private:
    // Observers hear every set and clear, also when the value stays equal.
    void replace(TypingState next) {
        if (next == state()) {
            emit changed();
            return;
        }
        setState(std::move(next));
    }

    std::map<QString, std::map<QString, std::unique_ptr<QTimer>>> _timers;
};

}  // namespace tarvex
