/*
 * Builds the archive's text labels and the layout that sets a list beside its content and folds to
 * one pane on narrow hosts. besideListColumn makes the panes and a split object, a child of the
 * host that filters the host's events, so a resize or show decides the visible panes again. A
 * change in what the detail reports raises no such event; refreshArchiveDetail finds the split by
 * its object name and applies it then.
 */
#include "archive_text.h"

#include <QLabel>
#include <QHBoxLayout>
#include <QLayout>
#include <QEvent>
#include <QVBoxLayout>

#include "ui/components/tarvex_button.h"

namespace tarvex {

void styleArchiveText(QLabel* l, const QColor& color, double size, int weight) {
    QFont f = l->font();
    f.setPointSizeF(size);
    f.setWeight(static_cast<QFont::Weight>(weight));
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
}

QLabel* archiveText(const QString& text, const QColor& color, double size, int weight, bool wrap,
                    QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(wrap);
    styleArchiveText(l, color, size, weight);
    return l;
}

QLabel* archiveCentred(const QString& text, const QColor& color) {
    QLabel* label = archiveText(text, color, 12, 400, true);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

namespace {

constexpr int kArchiveListWidth = 280;

// Shows the list, the right side or both as the host's width and the detail say.
class ArchiveSplit : public QObject {
  public:
    ArchiveSplit(QWidget* host, QWidget* list, QWidget* right, QWidget* backBar, ArchiveDetail detail)
        : QObject(host),
          _host(host),
          _list(list),
          _right(right),
          _backBar(backBar),
          _detail(std::move(detail)) {
        setObjectName(QStringLiteral("archiveSplit"));
        host->installEventFilter(this);
    }
    void apply() {
        const bool narrow = _host->width() < kArchiveNarrowWidth;
        // An empty `shown` counts as nothing to show, so a default detail leaves a narrow host on
        // its list. With shown() true, a width of 599 hides the list and shows Back; 600 shows
        // both panes without Back.
        const bool detail = narrow && _detail.shown && _detail.shown();
        if (narrow) {
            // Lifts the fixed width, which pins minimum and maximum alike; the list would
            // otherwise stay 280 wide on a narrow host.
            _list->setMinimumWidth(0);
            _list->setMaximumWidth(QWIDGETSIZE_MAX);
        } else {
            _list->setFixedWidth(kArchiveListWidth);
        }
        _list->setVisible(!detail);
        _right->setVisible(!narrow || detail);
        _backBar->setVisible(detail);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == _host && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) apply();
        // False lets the host go on to handle the event itself.
        return false;
    }

  private:
    QWidget* _host;
    QWidget* _list;
    QWidget* _right;
    QWidget* _backBar;
    ArchiveDetail _detail;
};

}  // namespace

QVBoxLayout* besideListColumn(QWidget* host, QWidget* list, ArchiveDetail detail) {
    auto* row = new QHBoxLayout(host);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    list->setFixedWidth(kArchiveListWidth);
    row->addWidget(list);
    auto* side = new QWidget(host);
    auto* sideColumn = new QVBoxLayout(side);
    sideColumn->setContentsMargins(0, 0, 0, 0);
    sideColumn->setSpacing(0);
    // `detail.back` is copied here, so the button has to be made before `detail` is moved into the
    // split.
    auto* back = new TarvexButton(QStringLiteral("Back"), TarvexButtonVariant::ghost, detail.back, side);
    back->setObjectName(QStringLiteral("archiveBack"));
    back->setIcon(KitIcon::chevronLeft);
    sideColumn->addWidget(back, 0, Qt::AlignLeft);
    auto* right = new QVBoxLayout();
    sideColumn->addLayout(right, 1);
    row->addWidget(side, 1);
    auto* split = new ArchiveSplit(host, list, side, back, std::move(detail));
    split->apply();
    return right;
}

void refreshArchiveDetail(QWidget* host) {
    if (auto* split =
            host->findChild<ArchiveSplit*>(QStringLiteral("archiveSplit"), Qt::FindDirectChildrenOnly))
        split->apply();
}

void clearArchiveLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // deleteLater waits for the event loop, so the old widget is hidden now to keep it
            // from showing among the rebuilt ones.
            w->hide();
            w->deleteLater();
        }
        // Deleting a layout does not delete the widgets it arranges, so a nested one is emptied
        // before its item goes.
        if (QLayout* inner = item->layout()) clearArchiveLayout(inner);
        delete item;
    }
}

}  // namespace tarvex
