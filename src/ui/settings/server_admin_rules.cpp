/*
 * Turns permission masks, stored settings and typed text into the values and labels that the
 * server settings controls show. The functions keep no state, and number text that cannot be read
 * becomes 0 instead of an error, which `memberCapRefusal` in turn lets pass as no limit.
 */
#include "server_admin_rules.h"

#include <algorithm>

#include "app/providers/events/notification_settings_notifier.h"
#include "server_permissions.h"

namespace tarvex {

bool ServerAdminGates::manageServer() const {
    return mask & perm::manageServer;
}
bool ServerAdminGates::manageChannels() const {
    return mask & perm::manageChannels;
}
bool ServerAdminGates::manageRoles() const {
    return mask & perm::manageRoles;
}

ServerAdminGates serverAdminGates(const std::optional<std::uint32_t>& mask,
                                  const std::optional<QString>& role) {
    ServerAdminGates gates;
    gates.mask = mask.value_or(0);
    gates.owner = role && *role == QLatin1String("owner");
    return gates;
}

bool isAnimatedPick(const QByteArray& bytes) {
    if (bytes.size() > 4 && bytes.startsWith("GIF8")) return true;
    // RIFF puts the form type at byte 8 and the first chunk's name at 12. The VP8X flags are byte
    // 20, hence the size test before it is read, and the bit of value 2 marks animation.
    return bytes.size() > 20 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP" &&
           bytes.mid(12, 4) == "VP8X" && (quint8(bytes[20]) & 2);
}

int catchUpDays(const QString& stored) {
    if (stored.isEmpty()) return 3;
    bool ok = false;
    const qint64 secs = stored.toLongLong(&ok);
    if (!ok) return 0;
    // The bounds are strict: 86400 seconds is 1 day but 86401 is 3, 259200 is 3 but 259201 is 7.
    // Negative values give 0.
    return secs > 259200 ? 7 : secs > 86400 ? 3 : secs > 0 ? 1 : 0;
}

QString catchUpDaysLabel(int days) {
    return QString::number(days) + (days == 1 ? QStringLiteral(" day") : QStringLiteral(" days"));
}

qint64 memberCapFrom(const QString& typed) {
    bool ok = false;
    const qint64 cap = typed.trimmed().toLongLong(&ok);
    return ok && cap > 0 ? cap : 0;
}

QString memberCapRefusal(qint64 cap, qsizetype members) {
    // A cap equal to the count passes: with 10 members, 10 is accepted and 9 refused.
    if (cap < 1 || cap >= qint64(members)) return {};
    return QStringLiteral("Max can't be below the current member count (%1).").arg(members);
}

std::vector<ChannelInfo> notificationChannels(const ChannelMap& channels) {
    std::vector<ChannelInfo> shown;
    for (const auto& [id, info] : channels)
        if (info.canView) shown.push_back(info);
    // Names that differ only in case compare equal, so their order among themselves is
    // unspecified.
    std::sort(shown.begin(), shown.end(),
              [](const ChannelInfo& a, const ChannelInfo& b) { return a.name.toLower() < b.name.toLower(); });
    return shown;
}

QString channelOverrideLabel(ChannelNotificationLevel level) {
    switch (level) {
        case ChannelNotificationLevel::all:
            return QStringLiteral("All");
        case ChannelNotificationLevel::mentions:
            return QStringLiteral("Mentions");
        case ChannelNotificationLevel::nothing:
            return QStringLiteral("Nothing");
        case ChannelNotificationLevel::inherit:
            break;
    }
    return QStringLiteral("Default");
}

}  // namespace tarvex
