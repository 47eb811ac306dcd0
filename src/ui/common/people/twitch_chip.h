#pragma once
// A person's Twitch channel: the name in Twitch's colour with its mark; a click, or Enter or Space
// while it has focus, opens the channel page in the browser.

#include <QColor>
#include <QUrl>
#include <QWidget>

class QPainter;

namespace tarvex {

inline const QColor kTwitchColour{0x91, 0x46, 0xFF};
// Twitch's mark in its colour, filling the square `mark`.
void paintTwitchMark(QPainter& p, const QRectF& mark);
// The channel page of a Twitch user name.
QUrl twitchChannelUrl(const QString& name);

class TwitchChip : public QWidget {
  public:
    TwitchChip(const QString& name, bool compact, QWidget* parent = nullptr);
    QString name() const { return _name; }
    // Opens the channel page in the browser.
    void open();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QFont font() const;

    QString _name;
    bool _compact;
};

}  // namespace tarvex
