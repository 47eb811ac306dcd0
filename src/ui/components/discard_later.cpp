#include "discard_later.h"

#include <QLayout>
#include <QWidget>

namespace tarvex {

void discardLater(QWidget* widget) {
    if (!widget) return;
    widget->hide();
    widget->setObjectName(QString());
    for (QObject* child : widget->findChildren<QObject*>()) child->setObjectName(QString());
    widget->deleteLater();
}

void discardChildren(QWidget* container) {
    if (!container) return;
    for (QWidget* child : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) discardLater(child);
}

void showRebuilt(QWidget* container) {
    if (!container) return;
    for (QWidget* child : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // New children wait for a queued show; old ones were hidden on purpose and have no name.
        if (!child->isVisible() && !child->testAttribute(Qt::WA_WState_ExplicitShowHide)) child->show();
    }
    if (QLayout* layout = container->layout()) layout->activate();
    container->updateGeometry();
    container->update();
}

}  // namespace tarvex
