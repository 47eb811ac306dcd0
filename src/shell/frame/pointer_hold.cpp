#include "shell/frame/pointer_hold.h"

#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace tarvex {

QStringList heldOrder(const QStringList& ordered, const QStringList& shown) {
    QHash<QString, qsizetype> place;
    for (qsizetype i = 0; i < shown.size(); ++i) place.insert(shown[i], i);
    QStringList held = ordered;
    std::stable_sort(held.begin(), held.end(), [&](const QString& a, const QString& b) {
        return place.value(a, shown.size()) < place.value(b, shown.size());
    });
    return held;
}

PointerHold::PointerHold(QWidget* area) : QObject(area), _area(area) {
    area->installEventFilter(this);
}

bool PointerHold::held() const {
    return _area->underMouse() || QGuiApplication::mouseButtons() != Qt::NoButton;
}

void PointerHold::notifyWhenLetGo() {
    _waiting = true;
    // A press may end anywhere (over an entry a rebuild replaced, outside the window): the whole
    // application is watched for its end, and only while a press is held.
    if (QGuiApplication::mouseButtons() != Qt::NoButton) watchPress(true);
}

void PointerHold::watchPress(bool on) {
    if (on == _watchingPress) return;
    _watchingPress = on;
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool PointerHold::eventFilter(QObject* watched, QEvent* event) {
    const bool left = event->type() == QEvent::Leave && watched == _area;
    const bool released = event->type() == QEvent::MouseButtonRelease && _watchingPress;
    // Checked once the event is handled: the release's own click goes first, and the buttons then
    // read as let go.
    if (_waiting && (left || released)) QTimer::singleShot(0, this, [this] { check(); });
    return false;
}

void PointerHold::check() {
    if (QGuiApplication::mouseButtons() == Qt::NoButton) watchPress(false);
    if (!_waiting || held()) return;
    _waiting = false;
    emit letGo();
}

}  // namespace tarvex

#include "moc_pointer_hold.cpp"
