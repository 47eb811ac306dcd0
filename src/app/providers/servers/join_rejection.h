#pragma once
// What a refused join asks of the user, read from the core's reason text: its prefix picks the
// case and the ":"-separated parts carry the details ("server_full:<name>:<count>"). The hub
// first offers the outcome to an open Twitch join dialog (`dialogError`), then acts on the case.

#include <QString>
#include <optional>

namespace tarvex {

// The arguments of the Twitch join dialog.
struct TwitchJoinRequest {
    QString proofIdentifier{};
    QString twitchChannel{};
    int minFollowDays = 0;
    bool subscriptionRequired = false;
    QString serverId{};
    QString serverName{};
    std::optional<QString> failureReason{};
    bool operator==(const TwitchJoinRequest&) const = default;
};

struct JoinRejection {
    enum class Kind {
        twitchRequired,  // open the Twitch dialog
        twitchFailed,    // open the Twitch dialog with the failure reason
        ownerOffline,    // toast `message`
        serverPrivate,   // the rejection dialog with `message` and `title`
        serverFull,      // the rejection dialog with `message` and `title`
        nsfwConfirm,     // confirm, then join again with the confirmation (no dialog offer)
        other,           // toast `message`
    };
    Kind kind = Kind::other;
    // The error handed to an open Twitch dialog; empty for `nsfwConfirm`, which offers none.
    QString dialogError{};
    QString message{};
    QString title{};
    // For `nsfwConfirm`: the name the confirmation shows.
    QString serverName{};
    TwitchJoinRequest twitch{};
    bool operator==(const JoinRejection&) const = default;
};

JoinRejection parseJoinRejection(const QString& serverId, const QString& reason);

}  // namespace tarvex
