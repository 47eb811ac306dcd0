/*
 * Wires each per-server value to its core query. The factory made by perServer turns a server id
 * into a notifier holding a load that can be run again for that same id. Nicknames are derived
 * from the member list's value instead of being queried separately.
 */
#include "app/providers/servers/server_families.h"

#include "bridge/api/crdt.h"

namespace tarvex {

namespace {

// Free coroutines taking their arguments by value: a member may be dropped while its load waits.
QCoro::Task<MemberList> loadMembers(QString serverId) {
    auto loading = api::getServerMembers(serverId.toStdString());
    co_return co_await loading;
}

QCoro::Task<LabelList> loadLabels(QString serverId) {
    auto loading = api::getServerLabels(serverId.toStdString());
    co_return co_await loading;
}

QCoro::Task<bool> loadIsNsfw(QString serverId) {
    auto loading = api::getServerSetting(serverId.toStdString(), std::string("is_nsfw"));
    const std::string value = co_await loading;
    // The comparison is exact: "True", "1" and an empty text all read as false.
    co_return value == "true";
}

QCoro::Task<std::uint32_t> loadPermissions(QString serverId) {
    auto loading = api::getMyPermissions(serverId.toStdString());
    co_return co_await loading;
}

QCoro::Task<QString> loadRole(QString serverId) {
    auto loading = api::getMyRole(serverId.toStdString());
    const std::string role = co_await loading;
    co_return QString::fromStdString(role);
}

QCoro::Task<ReportList> loadReports(QString serverId) {
    auto loading = api::getServerReports(serverId.toStdString());
    co_return co_await loading;
}

template <typename T, typename Load>
auto perServer(Load load) {
    // Both lambdas capture by value, so the notifier's load owns its copy of the id and stays
    // usable after the factory call returns.
    return [load](const QString& serverId) {
        return std::make_unique<FutureNotifier<T>>([load, serverId] { return load(serverId); });
    };
}

}  // namespace

ServerFamilies::ServerFamilies()
    : serverMembersProvider(Retention::keep, perServer<MemberList>(loadMembers)),
      serverLabelsProvider(Retention::whileWatched, perServer<LabelList>(loadLabels)),
      serverIsNsfwProvider(Retention::keep, perServer<bool>(loadIsNsfw)),
      myPermissionsProvider(Retention::keep, perServer<std::uint32_t>(loadPermissions)),
      myRoleProvider(Retention::keep, perServer<QString>(loadRole)),
      serverReportsProvider(Retention::whileWatched, perServer<ReportList>(loadReports)) {}

std::map<QString, QString> ServerFamilies::serverNicknames(const QString& serverId) {
    return serverNicknamesOf(serverMembersProvider.watch(serverId)->state());
}

std::map<QString, QString> serverNicknamesOf(const AsyncValue<MemberList>& members) {
    std::map<QString, QString> nicknames;
    // An error gives no nicknames even if an older value is still present, unlike
    // serverMemberNamesOf, which looks only at the value.
    if (members.hasError() || !members.value) return nicknames;
    for (const auto& m : *members.value) {
        // A member without a nickname gets no entry, so callers meet a missing key and not an
        // empty text.
        if (!m.nickname.empty())
            nicknames[QString::fromStdString(m.peerId)] = QString::fromStdString(m.nickname);
    }
    return nicknames;
}

}  // namespace tarvex
