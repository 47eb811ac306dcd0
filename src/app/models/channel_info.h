#pragma once
// A channel of the selected server. The defaults are what a channel known only from an event or a
// template gets until the core's record replaces it: visible, open to posting, unrestricted.

#include <QString>
#include <QStringList>
#include <optional>

#include "app/models/channel_type.h"

namespace tarvex {

struct ChannelInfo {
    QString channelId{};
    QString name{};
    // The category text the core keeps; what a server template exports as "category".
    std::optional<QString> category{};
    ChannelType type = ChannelType::text;
    // Access tiers for seeing and for posting.
    QString visibility = QStringLiteral("everyone");
    QString posting = QStringLiteral("everyone");
    // Readable in guest mode.
    bool isPublic = false;
    // 0 is off.
    int slowModeSecs = 0;
    bool mediaOnly = false;
    QStringList visibilityLabels{};
    QStringList postingLabels{};
    // As the core computed them for the local user.
    bool canView = true;
    bool canPost = true;

    // The settings an administrator edits; id, category, type and the user's own rights are
    // always carried over.
    struct Changes {
        std::optional<QString> name{};
        std::optional<QString> visibility{};
        std::optional<QString> posting{};
        std::optional<bool> isPublic{};
        std::optional<int> slowModeSecs{};
        std::optional<bool> mediaOnly{};
        std::optional<QStringList> visibilityLabels{};
        std::optional<QStringList> postingLabels{};
    };
    ChannelInfo copyWith(const Changes& changes) const;

    bool operator==(const ChannelInfo&) const = default;
};

}  // namespace tarvex
