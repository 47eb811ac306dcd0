#pragma once
// The Twitch account row, on the desktop's Profile section and on the phone's profile page:
// nothing while its state is read, then the Twitch mark, "Twitch" and one line saying what is true.
// This version of the program cannot sign in to Twitch (no client id and no service to complete
// the sign-in), so the row offers no "Connect": it says so. An account linked by other means
// shows as connected, with "Disconnect".

#include <QString>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class QHBoxLayout;

namespace tarvex {

class SettingsText;
class TarvexButton;

// What the row knows of the link, and the one line of text and the action it shows for it.
struct TwitchLink {
    bool connected = false;
    std::optional<QString> userId;
    std::optional<QString> userName;
    bool operator==(const TwitchLink&) const = default;
};
inline constexpr bool kTwitchSignInAvailable = false;
QString twitchLinkLine(const TwitchLink& link);
// "Disconnect" while connected; "Connect" only where signing in can work; otherwise none.
enum class TwitchLinkAction { none, connect, disconnect };
TwitchLinkAction twitchLinkAction(const TwitchLink& link);

class TwitchConnectionRow : public QWidget {
    Q_OBJECT
  public:
    explicit TwitchConnectionRow(QWidget* parent = nullptr);

    bool loading() const { return _loading; }
    const TwitchLink& link() const { return _link; }
    QString lineText() const;
    TarvexButton* actionButton() const { return _action; }

    // Reads whether an account is linked, its id and name; a failure keeps what the row showed.
    QCoro::Task<void> check();
    // Unlinks the account: "Twitch disconnected", or "Failed to disconnect: " with the reason.
    QCoro::Task<void> disconnect();

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    void render();

    bool _loading = true;
    TwitchLink _link;
    QWidget* _mark;
    SettingsText* _title;
    SettingsText* _line;
    TarvexButton* _action = nullptr;
    QHBoxLayout* _row;
};

}  // namespace tarvex
