/*
 * Lays out a header row, a one-pixel line and the given page, which takes the remaining height and
 * becomes a child of this frame. The back control and the back and Escape keys run the same
 * callback. The header's layout is kept in _headerRow so that an icon and trailing controls can be
 * added after construction.
 */
#include "ui/phone/settings/settings_sub_page.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include "ui/common/people/person_marks.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/kit_icon_view.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/phone/phone_parts.h"
#include "ui/user_settings/settings_controls.h"

namespace tarvex {

// `onBack` is copied into _onBack here, before the body moves the parameter into the back control.
// Moving it in the initialiser list would leave the control with an empty callback.
SettingsSubPage::SettingsSubPage(const QString& title, QWidget* page, std::function<void()> onBack,
                                 QWidget* parent)
    : QWidget(parent), _onBack(onBack), _page(page) {
    setObjectName(QStringLiteral("mobileSettingsSubPage"));
    const TarvexTheme& theme = TarvexTheme::of(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(8, 8, 16, 8);
    row->setSpacing(8);
    _back = new TarvexPressable(new SettingsIcon(KitIcon::chevronLeft, 20, SettingsInk::primary),
                                {.onTap = std::move(onBack),
                                 .cornerRadius = theme.radiusMd,
                                 .padding = QMargins(8, 8, 8, 8),
                                 .semanticLabel = QStringLiteral("Back")},
                                header);
    _back->setObjectName(QStringLiteral("mobileBack"));
    row->addWidget(_back);
    _title = phoneLabel(title, TarvexTypography::heading(), &TarvexTheme::textPrimary, header);
    _title->setObjectName(QStringLiteral("mobileSettingsTitle"));
    // Lets the title become narrower than its text, so a long title does not force the whole page
    // wider.
    _title->setMinimumWidth(1);
    row->addWidget(_title, 1);
    _headerRow = row;
    column->addWidget(header);
    QWidget* line = borderRule(this);
    line->setFixedHeight(1);
    column->addWidget(line);
    page->setParent(this);
    column->addWidget(page, 1);
}

void SettingsSubPage::setTitleIcon(KitIcon icon, const QColor& colour) {
    auto* view = new KitIconView(icon, colour, 18, this);
    view->setObjectName(QStringLiteral("subPageIcon"));
    // The place is looked up from the title: at first the title has index 1, so the icon takes 1
    // and the title moves to 2. Each call adds another icon.
    _headerRow->insertWidget(_headerRow->indexOf(_title), view);
}

void SettingsSubPage::addTrailing(QWidget* controls) {
    _headerRow->addWidget(controls);
}

QString SettingsSubPage::title() const {
    return _title->text();
}

void SettingsSubPage::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Back || event->key() == Qt::Key_Escape) && _onBack) {
        _onBack();
        return;
    }
    // Other keys, and the back keys when there is no callback, go to QWidget, which ignores them
    // so that the parent can handle them.
    QWidget::keyPressEvent(event);
}

void SettingsSubPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), TarvexTheme::of(this).background);
}

}  // namespace tarvex

#include "moc_settings_sub_page.cpp"
