/*
 * Holds back reports of changes until a write has made those changes durable, then runs them in
 * the order they were added, with the write's own reports last; adders and publishers share one
 * process-wide queue.
 */
#include "messaging/durable_reports.h"

#include <mutex>

#include "events/event_hub.h"
#include "messaging/messaging_service.h"

namespace tarvex::corelib::messaging {

namespace {

class DurableReports {
  public:
    void add(std::function<void()> report) {
        std::lock_guard lock(_mutex);
        _waiting.push_back(std::move(report));
    }
    // Neither `write` nor a report may call back into this function on the same thread:
    // `_publishing` stays locked while both run.
    void publishAfter(const std::function<std::vector<wire::NetworkEventRef>()>& write) {
        std::lock_guard publishing(_publishing);
        std::vector<std::function<void()>> due;
        {
            // Emptied before `write` runs, so a report added meanwhile waits for the next round.
            std::lock_guard lock(_mutex);
            due.swap(_waiting);
        }
        for (auto& e : write()) due.push_back([e = std::move(e)] { publishEvent(e); });
        for (const auto& report : due) report();
    }

  private:
    std::mutex _publishing;  // one publisher at a time, so the reports keep their order
    std::mutex _mutex;
    std::vector<std::function<void()>> _waiting;
};

DurableReports& reports() {
    static DurableReports instance;
    return instance;
}

}  // namespace

void reportWhenDurable(wire::NetworkEventRef event) {
    reports().add([event = std::move(event)] { publishEvent(event); });
}

void publishReportsAfter(const std::function<std::vector<wire::NetworkEventRef>()>& write) {
    reports().publishAfter(write);
}

void reportAfterWaiting(std::function<void()> report) {
    reports().add(std::move(report));
}

void reportSynced(wire::NetworkEventRef event) {
    reports().publishAfter([&] { return std::vector<wire::NetworkEventRef>{std::move(event)}; });
}

}  // namespace tarvex::corelib::messaging
