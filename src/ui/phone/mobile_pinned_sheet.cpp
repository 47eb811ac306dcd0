/*
 * Builds the sheet from top to bottom, a fixed heading and a scrolling list, limits the list's
 * height by the window's, and presents the sheet last; it returns null when no sheet opens.
 */
#include "ui/phone/mobile_pinned_sheet.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/kit_icon_view.h"
#include "ui/phone/phone_parts.h"
#include "ui/phone/phone_sheet.h"

namespace tarvex {

PhoneSheet* showPhonePinnedSheet(QWidget* context, std::vector<PinnedEntry> entries) {
    PhoneSheet* sheet = PhoneSheet::open(context, QStringLiteral("pinnedSheet"));
    if (!sheet) return nullptr;
    auto* head = new QWidget(sheet->card());
    auto* row = new QHBoxLayout(head);
    row->setContentsMargins(16, 0, 16, 12);
    row->setSpacing(8);
    row->addWidget(new KitIconView(KitIcon::pin, &TarvexTheme::accent, 18, head));
    QLabel* title =
        phoneLabel(QStringLiteral("Pinned Messages"), TarvexTypography::subheading().withWeight(600),
                   &TarvexTheme::textPrimary, head);
    title->setObjectName(QStringLiteral("sheetTitle"));
    row->addWidget(title, 1);
    sheet->column()->addWidget(head);
    // The list scrolls once it is taller than most of the window.
    auto* scroll = new QScrollArea(sheet->card());
    scroll->setObjectName(QStringLiteral("pinnedList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget, QScrollArea > QWidget > QWidget { background: transparent; }"));
    QWidget* list = pinnedMessagesList(orderedPinned(std::move(entries)), sheet);
    list->setContentsMargins(16, 0, 16, 0);
    scroll->setWidget(list);
    const int window = sheet->parentWidget()->height();
    const int width = sheet->parentWidget()->width();
    // The list is not laid out yet, so a list whose height depends on its width is measured at the
    // full width of the sheet's parent.
    const int wanted = list->hasHeightForWidth() ? list->heightForWidth(width) : list->sizeHint().height();
    // In a window 800 high the limit is 560: a list that wants 300 gets 300, and one that wants
    // 900 gets 560 and scrolls. The lower bound of 1 covers a list that reports no height.
    scroll->setFixedHeight(std::clamp(wanted, 1, int(window * 0.7)));
    sheet->column()->addWidget(scroll);
    sheet->present();
    return sheet;
}

}  // namespace tarvex
