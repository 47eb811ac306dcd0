#pragma once
// The names "@" mentions may name in a server: each member's server nickname or else display
// name, the member record's own name and the profile's name (each when not empty), without
// repeats, in member order. None while the member list has never loaded.

#include <QStringList>
#include <map>
#include <optional>
#include <string>

#include "app/providers/servers/server_families.h"

namespace tarvex {

std::optional<QStringList> serverMemberNamesOf(const AsyncValue<MemberList>& members,
                                               const std::map<std::string, wire::UserProfile>& profiles);

}  // namespace tarvex
