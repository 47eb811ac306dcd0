#pragma once
// What the application reads of one server's replicated state, one asynchronous value per server:
// the member list, the labels, the adult-content flag, the user's permission bits and role. The
// hub invalidates a server's values after a server change, so their next readers see the core's
// answer again. The member list also gives the members' server nicknames.

#include <QString>
#include <cstdint>
#include <map>

#include "app/providers/base/async_value.h"
#include "app/providers/base/future_family.h"
#include "app/providers/base/future_notifier.h"
#include "tarvex/wire/records.h"

namespace tarvex {

using MemberList = wire::List<wire::MemberFfi>;
using LabelList = wire::List<wire::LabelFfi>;
using ReportList = wire::List<wire::ServerReportFfi>;

class ServerFamilies {
  public:
    ServerFamilies();

    // Kept while the program runs.
    FutureFamily<QString, FutureNotifier<MemberList>> serverMembersProvider;
    // Kept only while watched.
    FutureFamily<QString, FutureNotifier<LabelList>> serverLabelsProvider;
    // True exactly when the server's "is_nsfw" setting is "true".
    FutureFamily<QString, FutureNotifier<bool>> serverIsNsfwProvider;
    FutureFamily<QString, FutureNotifier<std::uint32_t>> myPermissionsProvider;
    FutureFamily<QString, FutureNotifier<QString>> myRoleProvider;
    // The reports members made about members, newest first (staff only; kept while watched; the
    // hub reloads it when one arrives).
    FutureFamily<QString, FutureNotifier<ReportList>> serverReportsProvider;

    // Members with a non-empty server nickname, by peer id; empty while nothing was loaded or
    // the load failed. Reading creates the member list.
    std::map<QString, QString> serverNicknames(const QString& serverId);
};

// The nickname rule on a member list's value: a reload keeps the previous data's nicknames.
std::map<QString, QString> serverNicknamesOf(const AsyncValue<MemberList>& members);

}  // namespace tarvex
