#pragma once
// A list whose entries reorder themselves (friends by presence) must not move an entry under a
// pointer about to click it. `PointerHold` tells whether an area is held (the pointer rests on it
// or a press is held) and says once when it is let go; `heldOrder` is the order such a list keeps
// meanwhile.

#include <QObject>
#include <QStringList>

class QWidget;

namespace tarvex {

// The entries `ordered` lists, in the order `shown` had them: an entry no longer listed goes, a
// new one follows the rest in `ordered`'s order.
QStringList heldOrder(const QStringList& ordered, const QStringList& shown);

class PointerHold : public QObject {
    Q_OBJECT
  public:
    // Watches `area` (a scroll area's viewport, say) for the pointer leaving it.
    explicit PointerHold(QWidget* area);
    bool held() const;
    // Asks for one `letGo` once the area is no longer held: the pointer left it and no press is
    // held, wherever that press ends.
    void notifyWhenLetGo();

  signals:
    void letGo();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void check();
    void watchPress(bool on);

    QWidget* _area;
    bool _waiting = false;
    bool _watchingPress = false;
};

}  // namespace tarvex
