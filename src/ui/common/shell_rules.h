#pragma once
// The numeric and textual rules of the desktop shell that do not depend on a widget: width
// classes, badge texts, the main pane's precedence, resize-edge hit testing and small labels.
// Kept apart from the views so that the phone screens and the tests use the same rules.

#include <QDateTime>
#include <QPoint>
#include <QSize>
#include <QString>
#include <optional>
#include "app/providers/shell/shell_tab.h"

namespace tarvex {

// Below this window width the phone shell replaces the desktop.
inline constexpr double kPhoneWidthLimit = 600;
// From this width the window counts as wide (the member panel may show).
inline constexpr double kWideWidth = 1024;
// The invisible band along the frameless window's border that resizes it.
inline constexpr int kResizeEdge = 8;

bool isPhoneWidth(double width);
bool isWideWidth(double width);

// The keys that press the focused button, chip or row: Return, Enter and Space.
bool isActivationKey(int key);

// "99+" above 99, else the count itself.
QString countBadgeText(int count);
// The server strip's badge: "@" and the mention count when there is one ("@99+" above 99), else
// the unread count; nothing when there are no unread messages (mentions alone show nothing).
std::optional<QString> stripBadgeText(int unread, int mentions);
// The channel tile's badge: "@" and the mention count (no cap) wins; else the unread count with
// "99+" from 100. A selected tile shows nothing; a muted one only its mentions.
std::optional<QString> channelBadgeText(int unread, int mentions, bool muted, bool selected);

// What the main pane can show, in the order the shell's state decides between them.
enum class MainPaneContent { guest, share, archive, conference, serverSettings, channel, peer, empty };

struct MainPaneInputs {
    bool guestTabOpen = false;
    bool shareTabOpen = false;
    bool archiveTabOpen = false;
    bool conferenceTabOpen = false;
    bool serverSettingsOpen = false;
    bool selectedServerKnown = false;  // the selected server has a ServerInfo
    std::optional<QString> selectedServerId;
    std::optional<QString> selectedChannelId;
    std::optional<QString> selectedPeerId;
};

MainPaneContent mainPaneContent(const MainPaneInputs& in);

// Where a tab is opened from: the classic layout's strip, or a bar (the dock layout's bottom and
// friends bars, the phone's tabs).
enum class TabSource { strip, bar };
// Opening a tab always leaves the selected server, its channels and server settings; the open
// direct conversation stays selected only for Share and Archive opened from the strip.
bool tabKeepsSelectedPeer(ShellTab tab, TabSource source);
// The key whose change cross-fades the main pane.
QString mainPaneKey(const MainPaneInputs& in);

// Which border of a frameless window a point lies on; none inside the window's body and always
// none while the window is maximised.
Qt::Edges resizeEdgesAt(const QSize& window, const QPoint& point, bool maximised, int band = kResizeEdge);

// Two letters for a server without an icon: the first letters of the first two words, else the
// first two UTF-16 units of the name, upper-cased.
QString initialsFromName(const QString& name);

// A peer id that tells people apart at a glance: whole up to 16 characters, else its first 8,
// "..." and its last 6 (every id shares its first 8).
QString shortPeerIdText(const QString& peerId);

// The channel sidebar's banner height for the sidebar's available height.
double bannerHeaderHeight(double availableHeight);

// "09:05" for a time today, else "3/7" (month/day).
QString formatShortTime(const QDateTime& time, const QDateTime& now = QDateTime::currentDateTime());
// As `formatShortTime`, with "Yesterday" for a time on the day of the moment 24 hours before now.
QString formatRecentTime(const QDateTime& time, const QDateTime& now = QDateTime::currentDateTime());

// True when a recovery phrase has exactly 24 words (any run of white space separates them).
bool isTwentyFourWords(const QString& phrase);

// The user bar's connection budget bar.
struct BudgetBarVisual {
    bool shown = false;
    double fraction = 0;
    enum class Tone { accent, warning, danger } tone = Tone::accent;
};
BudgetBarVisual budgetBarVisual(int used, int limit);

}  // namespace tarvex
