// The joined servers: a load answers with the list as the core read it, so a server created or
// left while the load ran must survive (or stay gone) when its answer lands.

#include <gtest/gtest.h>

#include <QObject>
#include <qcoro/qcorosignal.h>

#include "await_task.h"
#include "app/detached_task.h"
#include "app/providers/servers/server_list_notifier.h"
#include "fake_core_api.h"
#include "wait_for.h"

namespace tarvex::testing {
namespace server_list_test {

class Gate : public QObject {
    Q_OBJECT
  signals:
    void opened();
};

// Answers every list request with the servers as they stood when it was asked, once the gate opens.
class HeldServersCore : public FakeCoreApi {
  public:
    std::vector<std::string> joined;
    Gate gate;
    bool held = true;

    ApiResult<wire::ops::GetJoinedServers> coreApiCrdtGetJoinedServers(
        wire::ops::GetJoinedServers::Args) override {
        std::vector<wire::ServerFfi> records;
        for (const auto& id : joined) {
            wire::ServerFfi r{};
            r.serverId = id;
            r.name = id;
            records.push_back(r);
        }
        return [](HeldServersCore* self,
                  std::vector<wire::ServerFfi> answer) -> QCoro::Task<wire::List<wire::ServerFfi>> {
            if (self->held) co_await qCoro(&self->gate, &Gate::opened);
            co_return wire::List<wire::ServerFfi>(std::move(answer));
        }(this, std::move(records));
    }
};

QStringList ids(const ServerListState& state) {
    QStringList out;
    for (const auto& s : state.servers) out << s.serverId;
    return out;
}

TEST(ServerList, ChangesMadeWhileALoadRunsOutliveItsAnswer) {
    auto& core = FakeCoreApi::install<HeldServersCore>();
    ServerListNotifier servers;
    core.joined = {"A", "B"};
    core.held = false;
    awaitTask(servers.loadFromDb());
    ASSERT_EQ(ids(servers.state()), (QStringList{"A", "B"}));

    // The next load reads A and B; meanwhile C is created and A is left.
    core.held = true;
    bool done = false;
    startDetached([](ServerListNotifier& s, bool& finished) -> QCoro::Task<void> {
        auto loading = s.loadFromDb();
        co_await loading;
        finished = true;
    }(servers, done));
    servers.onServerCreated("C", "Cedar");
    servers.onServerDeleted("A");
    emit core.gate.opened();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(ids(servers.state()), (QStringList{"B", "C"}));
}

}  // namespace server_list_test
}  // namespace tarvex::testing

#include "server_list_test.moc"
