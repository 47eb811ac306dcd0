#include "archive_text.h"

#include <QLabel>
#include <QHBoxLayout>
#include <QLayout>
#include <QVBoxLayout>

namespace tarvex {

QLabel* archiveText(const QString& text, const QColor& color, double size, int weight, bool wrap,
                    QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(wrap);
    QFont f = l->font();
    f.setPointSizeF(size);
    f.setWeight(static_cast<QFont::Weight>(weight));
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

QLabel* archiveCentred(const QString& text, const QColor& color) {
    QLabel* label = archiveText(text, color, 12, 400, true);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QVBoxLayout* besideListColumn(QWidget* host, QWidget* list) {
    auto* row = new QHBoxLayout(host);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    list->setFixedWidth(280);
    row->addWidget(list);
    auto* right = new QVBoxLayout();
    row->addLayout(right, 1);
    return right;
}

void clearArchiveLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        if (QLayout* inner = item->layout()) clearArchiveLayout(inner);
        delete item;
    }
}

}  // namespace tarvex
