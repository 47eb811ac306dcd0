#pragma once
// The phone shell's bottom bar: Chats, Friends, the add button, Archive and Settings in five equal
// slots, the active tab under a soft accent glow, unread badges on Chats and Friends.

#include <QAbstractButton>
#include <QWidget>
#include <functional>
#include "ui/common/frame/shell_glyph.h"

class QLabel;
class QVariantAnimation;

namespace tarvex {

class CountPill;

class MobileNavTab : public QAbstractButton {
    Q_OBJECT
  public:
    MobileNavTab(ShellGlyph glyph, const QString& label, const QString& noun, QWidget* parent = nullptr);
    void setActive(bool active);
    void setBadge(int count);
    int badge() const { return _badge; }
    QString label() const { return _label; }
    CountPill* badgePill() const { return _pill; }
    QLabel* labelView() const { return _text; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

  private:
    void refresh();

    ShellGlyph _glyph;
    QString _label;
    QString _noun;
    bool _active = false;
    int _badge = 0;
    QLabel* _text;
    CountPill* _pill;
};

class MobileNavBar : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kHeight = 56;

    explicit MobileNavBar(std::function<void()> onAdd, QWidget* parent = nullptr);
    void setIndex(int index);
    void setCounts(int unread, int pendingFriends);

    // The tab of index 0 to 3 (Chats, Friends, Archive, Settings).
    MobileNavTab* tab(int index) const { return _tabs[index]; }
    QAbstractButton* addButton() const { return _add; }
    // The glow's left edge for the active tab at bar width `width`.
    static double glowLeft(int index, double width);

  signals:
    void tabSelected(int index);

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

  private:
    void layoutSlots();

    MobileNavTab* _tabs[4];
    QAbstractButton* _add;
    int _index = 0;
    double _glow = 0;
    QVariantAnimation* _glowMove;
};

}  // namespace tarvex
