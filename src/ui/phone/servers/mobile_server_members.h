#pragma once
// The phone's members page of one server: every member with presence, name and role (a tap opens
// their profile sheet, a Twitch glyph their channel); for those
// the user may manage, an actions sheet (the roles the user may give, and with Kick Members mute,
// kick and ban, mute through a sheet of durations); for owners and admins the collapsible muted
// and banned lists with unmute and unban. Who is offered what, and every step, is what the
// desktop Members tab uses.

#include <QWidget>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/settings/member_admin.h"

class QVBoxLayout;

namespace tarvex {

class AppState;
class ShellNavigator;

class MobileServerMembers : public QWidget {
    Q_OBJECT
  public:
    // A tap on a row opens the member's profile sheet through `people` (none: rows open nothing).
    MobileServerMembers(AppState& state, const QString& serverId, ShellNavigator* people = nullptr,
                        QWidget* parent = nullptr);
    static constexpr int kFadeMs = 200;

    // Opens the actions sheet of a member the user may manage (nothing for anyone else).
    void openActions(const QString& peerId);

  private:
    void rebuild();
    QWidget* memberRow(const wire::MemberFfi& member, const QString& viewer, const QString& self);
    void addMuted(const MemberList& members);
    void addBanned();
    QWidget* sectionHeader(const QString& text, ThemeSlot colour, bool* expanded, const QString& name);
    void openMuteSheet(const QString& name, const QString& peerId);
    QCoro::Task<void> readBanned();
    bool isSyncing(const QString& peerId) const;
    QWidget* memberFace(const QString& peerId, const QString& shown, bool online, bool syncing);
    void fadeTo(QWidget* row, const QString& peerId, double opacity);

    AppState& _state;
    QString _serverId;
    ShellNavigator* _people;
    QVBoxLayout* _column;
    MemberListSources _sources;
    std::optional<QStringList> _banned;
    bool _mutedExpanded = false;
    bool _bannedExpanded = false;
    // The strength each row was last drawn at, so a change of presence fades from there.
    std::map<QString, double> _shownOpacity;
};

}  // namespace tarvex
