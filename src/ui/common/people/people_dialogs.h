#pragma once
// The dialogs every place that shows a person opens: the private nickname, contact verification
// by safety number, reporting, blocking (with a confirmation) and unblocking, and removing a
// friend. Each takes the widget it is opened from; its toasts show only while that widget lives.

#include <QString>
#include <qcoro/qcorotask.h>

class QWidget;

namespace tarvex {

class AppState;
class TarvexDialogRoute;

// Reason wire values and labels of a report, in display order.
struct ReportReason {
    const char* wire;
    const char* label;
};
inline constexpr ReportReason kReportReasons[] = {
    {"spam", "Spam"},
    {"harassment", "Harassment"},
    {"illegal_content", "Illegal content"},
    {"impersonation", "Impersonation"},
};

// "Set Nickname": the trimmed text is saved as the peer's local nickname (blank removes it).
TarvexDialogRoute* showLocalNicknameDialog(QWidget* context, AppState& state, const QString& peerId,
                                           const QString& current);
// "Verify contact": the safety number with `peerId`, the compare field, open alerts and the mark.
TarvexDialogRoute* showVerifyContactDialog(QWidget* context, AppState& state, const QString& peerId);
// "Report user": a reason, then `reportUser` with the peer id and the reason's wire value. The core
// sends it to the owners and moderators of the servers the user shares with the person; with none
// it stays in this installation's data folder. The dialog says both, its toast which one happened.
inline constexpr const char16_t* kReportWhereItGoes =
    u"Your report goes, with your name, to the owners and moderators of the servers you share with this "
    u"person. If you share none, it stays on this device.";
inline constexpr const char16_t* kReportKeptHere =
    u"Report kept on this device: no server you share with them has a moderator to receive it";
TarvexDialogRoute* showReportUserDialog(QWidget* context, const QString& displayName, const QString& peerId);
// "Block <name>?", then the blocked set.
TarvexDialogRoute* confirmAndBlockUser(QWidget* context, AppState& state, const QString& displayName,
                                       const QString& peerId);
// No confirmation; only a failure is shown.
void unblockUser(QWidget* context, AppState& state, const QString& peerId);
// Ends the friendship with `peerId` and forgets the person as a favourite; a conversation with
// them that is open (the selection, the right pane of a split) closes. A failure of the core
// reaches the caller and changes nothing else.
QCoro::Task<void> removeFriendEverywhere(AppState& state, QString peerId);
// "Remove <name>?", then the friendship ("Friend removed" once it is gone).
TarvexDialogRoute* confirmRemoveFriend(QWidget* context, AppState& state, const QString& displayName,
                                       const QString& peerId);

// "Invite Link": the program's own tarvex:// link (a browser does not hand an https address to the
// program) and the web invite link beside it, each with a copy control, and the server id (or room
// code) beneath.
TarvexDialogRoute* showInviteDialog(QWidget* context, const QString& link, const QString& id);
// The two forms of an invite link: in the program's scheme, and the web invite page's (empty when
// the link given is no https link). A link that is no invite keeps itself as the only form.
struct InviteLinkForms {
    QString app;
    QString web;
    bool operator==(const InviteLinkForms&) const = default;
};
InviteLinkForms inviteLinkForms(const QString& link);
// The invite dialog's lead line and id label for a link.
QString inviteLeadLine(const QString& link);
QString inviteIdLabel(const QString& link);

// The lead line of the report dialog.
QString reportLeadLine(const QString& displayName);

}  // namespace tarvex
