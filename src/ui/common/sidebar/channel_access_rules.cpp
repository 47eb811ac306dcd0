/*
 * Derives the texts, the chosen option and the available actions of a channel from plain values,
 * without keeping state; in both access functions a non-empty label list wins over the tier.
 */
#include "ui/common/sidebar/channel_access_rules.h"

namespace tarvex {

QString accessTrailing(const QString& tier, const QStringList& labels) {
    if (!labels.isEmpty()) {
        return QString::number(labels.size()) + QStringLiteral(" label") +
               (labels.size() == 1 ? QString() : QStringLiteral("s"));
    }
    if (tier == QStringLiteral("moderator")) return QStringLiteral("Mod+");
    if (tier == QStringLiteral("admin")) return QStringLiteral("Admin+");
    return QStringLiteral("Everyone");
}

int chosenAccessOption(const QString& tier, const QStringList& labels) {
    if (!labels.isEmpty()) return 3;
    if (tier == QStringLiteral("everyone")) return 0;
    if (tier == QStringLiteral("moderator")) return 1;
    if (tier == QStringLiteral("admin")) return 2;
    // Stricter than accessTrailing, which reads an unknown tier as "Everyone".
    return -1;
}

ChannelManageActions channelManageActions(const ChannelInfo& channel, bool canManageChannels) {
    // The empty braces keep the struct's defaults, so every action is off.
    if (!canManageChannels) return {};
    return {
        .manage = true, .posting = channel.type == ChannelType::text, .temporaryAccess = !channel.isPublic};
}

}  // namespace tarvex
