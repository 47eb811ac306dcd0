#pragma once
// Holds an object's events until the answer that names the object has been posted, then passes
// them on in order; afterwards events pass straight through. Callable from any thread.

#include <QString>
#include <QVariantMap>

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace tarvex::media {

class EventGate {
  public:
    using Post = std::function<void(const QString& channel, QVariantMap event)>;

    explicit EventGate(Post post, bool open = false) : _post(std::move(post)), _open(open) {}

    void post(const QString& channel, QVariantMap event) {
        std::lock_guard lock(_mutex);
        if (_open) {
            _post(channel, std::move(event));
        } else {
            _held.emplace_back(channel, std::move(event));
        }
    }

    void open() {
        std::lock_guard lock(_mutex);
        _open = true;
        for (auto& [channel, event] : _held) _post(channel, std::move(event));
        _held.clear();
    }

  private:
    Post _post;
    std::mutex _mutex;
    bool _open;
    std::vector<std::pair<QString, QVariantMap>> _held;
};

}  // namespace tarvex::media
