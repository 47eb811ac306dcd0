/*
 * Builds small themed widgets and asks the user short questions in dialogs. The builders return
 * widgets without a parent, so the caller has to put each into a layout or otherwise own it. The
 * card's title and caption and the confirm message go through adminText. Both dialog functions
 * follow one path: a button closes the route with true or false, and the answer handler calls the
 * caller's function only on true.
 */
#include "admin_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <qcoro/qcorotimer.h>

#include "theme/theme_ink.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/kit_icon.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"

namespace tarvex {

QLabel* adminText(const QString& text, double size, const QColor& color, int weight, bool wrap) {
    auto* label = new QLabel(text);
    QFont font = TarvexTypography::body().withSize(size).font();
    font.setWeight(QFont::Weight(weight));
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setWordWrap(wrap);
    return label;
}

// The match is exact and case-sensitive: "admin" gives the shield, while "Admin" or an empty text
// falls through to the people icon.
KitIcon roleIcon(const QString& role) {
    if (role == QLatin1String("owner")) return KitIcon::star;
    if (role == QLatin1String("admin")) return KitIcon::shield;
    // Not the check mark: in a menu that reads as the entry already chosen.
    if (role == QLatin1String("moderator")) return KitIcon::userSettings;
    return KitIcon::people;
}

QLabel* adminHeading(const QString& text, double size, double letterSpacing) {
    QLabel* label = adminText(text, size, TarvexTheme::applicationTheme().textSecondary, 700, false);
    // font() returns a copy, so the spacing, in pixels rather than percent, takes effect only once
    // the font is set back.
    QFont font = label->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    label->setFont(font);
    return label;
}

QWidget* adminCard(const QString& title, QVBoxLayout** body, const QString& caption, const QColor& titleColor,
                   QWidget* trailing) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    auto* card = new QWidget();
    card->setObjectName(QStringLiteral("admin-card"));
    // Styled by a property, so that callers may name the card.
    card->setProperty("adminCard", true);
    card->setAttribute(Qt::WA_StyledBackground, true);
    // The selector matches the property, so labels inside the card get no border of their own.
    // HexArgb keeps the alpha of the theme's colours.
    setThemeStyleSheet(card, [](const TarvexTheme& t) {
        return QStringLiteral(
                   "*[adminCard=\"true\"] { background: %1; border: 1px solid %2; border-radius: 10px; }")
            .arg(t.surface.name(QColor::HexArgb), t.border.name(QColor::HexArgb));
    });
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(8);
    QLabel* heading = adminText(title, 14, titleColor.isValid() ? titleColor : theme.textPrimary, 600, false);
    heading->setObjectName(QStringLiteral("admin-card-title"));
    if (trailing)
        layout->addWidget(adminRow({heading, nullptr, trailing}));
    else
        layout->addWidget(heading);
    if (!caption.isEmpty()) layout->addWidget(adminText(caption, 12, theme.textSecondary));
    // This layout also holds the title and caption: what the caller adds lands below them, and
    // clearLayout on it would remove the title too. Null is fine for a card without further
    // content.
    if (body) *body = layout;
    return card;
}

TarvexDialogRoute* adminConfirm(QWidget* context, const QString& title, const QString& message,
                                const QString& confirmLabel, bool isDanger, std::function<void()> onYes) {
    return showTarvexDialog(
        [title, message, confirmLabel, isDanger](TarvexDialogRoute* route) {
            // The buttons hold the route by a guarded pointer, so a click that comes after the
            // route is gone does nothing.
            QPointer<TarvexDialogRoute> guard(route);
            const TarvexTheme& theme = TarvexTheme::applicationTheme();
            auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->close(QVariant(false));
            });
            auto* ok = new TarvexButton(
                confirmLabel, isDanger ? TarvexButtonVariant::danger : TarvexButtonVariant::filled, [guard] {
                    if (guard) guard->close(QVariant(true));
                });
            ok->setObjectName(QStringLiteral("confirm"));
            return new TarvexDialog(title, adminText(message, 13, theme.textSecondary), {cancel, ok});
        },
        context,
        [onYes = std::move(onYes)](std::optional<QVariant> answer) {
            // A dialog that ends without an answer counts as a no.
            if (answer && answer->toBool()) onYes();
        });
}

void adminToast(QWidget* context, const QString& text, TarvexToastType type) {
    if (context) TarvexToast::show(context, text, type);
}

QWidget* adminPage(QVBoxLayout** column) {
    auto* scroll = new QScrollArea();
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget();
    auto* layout = new QVBoxLayout(inner);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(8);
    layout->setAlignment(Qt::AlignTop);
    // The scroll area takes ownership of the inner widget, whose layout has to be set by now for
    // the content to show.
    scroll->setWidget(inner);
    if (column) *column = layout;
    return scroll;
}

void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // deleteLater waits for the event loop, so without hide the old widget could stay
            // visible beside its replacement. The delay also lets a button's click handler clear
            // the layout that holds the button.
            w->hide();
            w->deleteLater();
        }
        // A nested layout is itself the item, so it is emptied first and then freed by the delete
        // below. For a widget, that delete frees only the layout's wrapper.
        if (QLayout* nested = item->layout()) clearLayout(nested);
        delete item;
    }
}

QWidget* adminRow(std::initializer_list<QWidget*> widgets, int spacing) {
    auto* row = new QWidget();
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* w : widgets) {
        if (w)
            layout->addWidget(w);
        else
            layout->addStretch(1);
    }
    return row;
}

void adminAskText(QWidget* context, const QString& title, const QString& placeholder, const QString& initial,
                  const QString& confirm, std::optional<int> maxLength, std::function<void(QString)> onText,
                  std::function<QWidget*()> above) {
    // Shared by both closures: the builder stores the field here and the answer handler reads it.
    // The inner pointer turns null if the field is destroyed first, and then onText is not called.
    auto field = std::make_shared<QPointer<TarvexTextField>>();
    showTarvexDialog(
        [=](TarvexDialogRoute* route) {
            QPointer<TarvexDialogRoute> guard(route);
            TarvexTextField::Options options;
            options.placeholder = placeholder;
            options.autofocus = true;
            options.maxLength = maxLength;
            // Enter counts as a confirm. The submitted text is ignored, because the answer handler
            // reads and trims the field for both ways of confirming.
            options.onSubmitted = [guard](const QString&) {
                if (guard) guard->close(QVariant(true));
            };
            auto* input = new TarvexTextField(options);
            input->setObjectName(QStringLiteral("dialog-text"));
            input->setText(initial);
            *field = input;
            auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->close(QVariant(false));
            });
            auto* ok = new TarvexButton(confirm, TarvexButtonVariant::filled, [guard] {
                if (guard) guard->close(QVariant(true));
            });
            ok->setObjectName(QStringLiteral("confirm"));
            QWidget* content = input;
            // Calling an empty std::function would throw, so without one the field alone is the
            // content.
            if (above) {
                content = new QWidget();
                auto* column = new QVBoxLayout(content);
                column->setContentsMargins(0, 0, 0, 0);
                column->addWidget(above());
                column->addWidget(input);
            }
            return new TarvexDialog(title, content, {cancel, ok});
        },
        context,
        [field, onText = std::move(onText)](std::optional<QVariant> answer) {
            if (!answer || !answer->toBool() || !*field) return;
            // For example, "  News " reaches onText as "News", while a field of blanks closes the
            // dialog without a call.
            const QString text = (*field)->text().trimmed();
            if (!text.isEmpty()) onText(text);
        });
}

// The thread is not blocked, so widgets can be destroyed during the wait; a coroutine awaiting
// this has to check its guarded pointers afterwards.
QCoro::Task<void> pauseMs(int ms) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(ms));
}

}  // namespace tarvex
