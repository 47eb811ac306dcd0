#include "app/providers/base/setting_writes.h"

#include <QObject>
#include <unordered_map>
#include <qcoro/qcorosignal.h>

#include "bridge/api/storage.h"

namespace tarvex {

namespace {

class WriteTurns : public QObject {
    Q_OBJECT
  public:
    struct Turns {
        quint64 issued = 0;
        quint64 finished = 0;
    };
    std::unordered_map<std::string, Turns> byKey;

    void finish(const std::string& key) {
        Turns& t = byKey[key];
        ++t.finished;
        if (t.finished == t.issued) byKey.erase(key);
        emit advanced();
    }

  signals:
    void advanced();
};

WriteTurns& turns() {
    static WriteTurns* instance = new WriteTurns();  // lives for the process
    return *instance;
}

}  // namespace

QCoro::Task<void> saveSettingInOrder(std::string key, std::string text) {
    WriteTurns& all = turns();
    const quint64 mine = ++all.byKey[key].issued;
    while (all.byKey[key].finished + 1 != mine) co_await qCoro(&all, &WriteTurns::advanced);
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

#include "setting_writes.moc"
