#pragma once
// The rules of server administration that do not depend on a screen: which controls a member's
// permission mask and role offer, how a picked picture and the stored access and catch-up values
// are read, and the labels of the notification levels. The desktop panel and the phone pages both
// ask these.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/providers/servers/channel_list_notifier.h"

namespace tarvex {

enum class ChannelNotificationLevel;

// What a member may do in one server. While the mask or the role has not loaded (or failed), the
// mask counts as 0 and the role as "member": every gated control stays hidden.
struct ServerAdminGates {
    std::uint32_t mask = 0;
    bool owner = false;
    bool manageServer() const;
    bool manageChannels() const;
    bool manageRoles() const;
};
ServerAdminGates serverAdminGates(const std::optional<std::uint32_t>& mask,
                                  const std::optional<QString>& role);

// An animated GIF, or a WebP whose extended header carries the animation flag; anything else (an
// animated PNG too) is a still picture, which is cropped before upload.
bool isAnimatedPick(const QByteArray& bytes);
// The largest animated icon or banner (uploaded without cropping).
inline constexpr qsizetype kMaxAnimatedPictureBytes = 2 * 1024 * 1024;

// The stored relay catch-up seconds as a choice of days: a value never set is 3; else 0 (off, also
// for text that is no number), 1, 3 or 7 by range.
int catchUpDays(const QString& stored);
// "1 day", "3 days".
QString catchUpDaysLabel(int days);

// The member cap typed into the access field: empty, unparsable or negative text is 0 (no limit).
qint64 memberCapFrom(const QString& typed);
// Why a cap cannot be saved for a server of `members` members ("" when it can).
QString memberCapRefusal(qint64 cap, qsizetype members);

// The channels offered a notification override: those the member can see, text and voice alike,
// by name regardless of case.
std::vector<ChannelInfo> notificationChannels(const ChannelMap& channels);
// "Default", "All", "Mentions", "Nothing".
QString channelOverrideLabel(ChannelNotificationLevel level);

}  // namespace tarvex
