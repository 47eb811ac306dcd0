#include "app/providers/base/setting_writes.h"

#include <QObject>
#include <coroutine>
#include <map>
#include <unordered_map>

#include "bridge/api/storage.h"

namespace tarvex {

namespace {

// The writes of each key: how many were asked for and finished, and the writes waiting for their
// turn. A finished write hands the turn to the next write of its own key, once: a shared signal
// woke every waiting write at every finish, and two finishes on one turn of the event loop resumed
// a write a second time after it had gone on, into a coroutine that no longer waited.
class WriteTurns : public QObject {
  public:
    struct Turns {
        quint64 issued = 0;
        quint64 finished = 0;
        std::map<quint64, std::coroutine_handle<>> waiting;
    };
    std::unordered_map<std::string, Turns> byKey;

    bool isTurnOf(const std::string& key, quint64 write) { return byKey[key].finished + 1 == write; }

    void finish(const std::string& key) {
        Turns& t = byKey[key];
        ++t.finished;
        const auto next = t.waiting.find(t.finished + 1);
        if (next != t.waiting.end()) {
            const std::coroutine_handle<> write = next->second;
            t.waiting.erase(next);
            // On the next turn, so that the finished write's caller goes on first.
            QMetaObject::invokeMethod(
                this, [write] { write.resume(); }, Qt::QueuedConnection);
        }
        if (t.finished == t.issued) byKey.erase(key);
    }
};

WriteTurns& turns() {
    static WriteTurns* instance = new WriteTurns();  // lives for the process
    return *instance;
}

// Suspends a write until the write before it under its key has finished.
struct TurnOf {
    WriteTurns& all;
    const std::string& key;
    quint64 write;
    bool await_ready() const { return all.isTurnOf(key, write); }
    void await_suspend(std::coroutine_handle<> waiting) const { all.byKey[key].waiting[write] = waiting; }
    void await_resume() const {}
};

}  // namespace

QCoro::Task<void> saveSettingInOrder(std::string key, std::string text) {
    WriteTurns& all = turns();
    const quint64 mine = ++all.byKey[key].issued;
    co_await TurnOf{all, key, mine};
    try {
        auto saving = api::saveSetting(key, std::move(text));
        co_await saving;
    } catch (...) {
        all.finish(key);
        throw;
    }
    all.finish(key);
}

QCoro::Task<std::optional<QString>> readSettingText(std::string key) {
    try {
        auto reading = api::loadSetting(std::move(key));
        const std::optional<std::string> text = co_await reading;
        if (!text || text->empty()) co_return std::nullopt;
        co_return QString::fromStdString(*text);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

}  // namespace tarvex
