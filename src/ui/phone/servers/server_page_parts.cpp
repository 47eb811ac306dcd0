/*
 * Fills a page with a scroll area that reaches its edges; phoneScrollArea hands back the body
 * through a pointer, so it must run before the column is made.
 */
#include "ui/phone/servers/server_page_parts.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/phone/phone_parts.h"

namespace tarvex {

QVBoxLayout* serverPageColumn(QWidget* page, int spacing) {
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    QWidget* body = nullptr;
    outer->addWidget(phoneScrollArea(page, &body));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(spacing);
    return column;
}

}  // namespace tarvex
