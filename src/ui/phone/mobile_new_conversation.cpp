/*
 * Builds the dialog's content inside the route's builder callback, where submitting a field and
 * pressing its button end in the same shared action. Each action needs its field's text and each
 * field needs its action, so the actions are made empty first and filled in once the fields exist.
 * The actions and the close button hold the route through a guarded pointer and do nothing once it
 * is gone. Results leave through onJoin and onCreate, not through the value the route closes with.
 */
#include "ui/phone/mobile_new_conversation.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <memory>
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/common/startup/shell_dialogs.h"
#include "ui/components/kit_icon_view.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/phone/phone_parts.h"

namespace tarvex {

namespace {

// The returned row has no parent until the caller adds it to a layout; the text takes all the
// spare width.
QWidget* sectionLabel(KitIcon icon, const QString& text) {
    auto* row = new QWidget();
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 8, 0, 4);
    line->setSpacing(8);
    line->addWidget(new KitIconView(icon, &TarvexTheme::accent, 16, row));
    line->addWidget(
        phoneLabel(text, TarvexTypography::bodySmall().withWeight(600), &TarvexTheme::textPrimary, row), 1);
    return row;
}

// An input with its button; submitting the input runs the button's action.
QWidget* inputRow(TarvexTextField* field, const QString& label, const std::function<void()>& run) {
    auto* row = new QWidget();
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(field, 1);
    auto* button = new TarvexButton(label, TarvexButtonVariant::filled, run);
    // The object name is made from the label, such as newConversationJoin for "Join", so a changed
    // label changes the name too.
    button->setObjectName(QStringLiteral("newConversation") + label);
    button->setCompact(true);
    line->addWidget(button);
    return row;
}

}  // namespace

TarvexDialogRoute* showNewConversationDialog(QWidget* context, std::function<void(QString)> onJoin,
                                             std::function<void(QString)> onCreate) {
    return showTarvexDialog(
        [onJoin, onCreate](TarvexDialogRoute* route) {
            QPointer<TarvexDialogRoute> guard(route);
            // Shared holders, so that the copies captured by field and button see the function
            // assigned further down. Capturing the function itself by value would copy it while
            // still empty, and calling that copy would throw.
            auto join = std::make_shared<std::function<void()>>();
            auto create = std::make_shared<std::function<void()>>();
            auto* joinField = new TarvexTextField({.placeholder = QStringLiteral("Invite link or server ID"),
                                                   .onSubmitted = [join](const QString&) { (*join)(); },
                                                   .textStyle = TarvexTypography::mono().withSize(12)});
            joinField->setObjectName(QStringLiteral("newConversationJoinField"));
            auto* createField =
                new TarvexTextField({.placeholder = QStringLiteral("Server name"),
                                     .onSubmitted = [create](const QString&) { (*create)(); }});
            createField->setObjectName(QStringLiteral("newConversationCreateField"));
            // The desktop dialog's step: a malformed link says why under the field.
            *join = [guard, joinField, onJoin] {
                // joinField is a plain pointer, so it is touched only after the guard shows that
                // the route is still there.
                if (guard) submitServerJoin(joinField, guard, onJoin);
            };
            *create = [guard, createField, onCreate] {
                // A name of spaces counts as empty and leaves the dialog open; "  Lab " is passed
                // on as "Lab".
                const QString name = createField->text().trimmed();
                if (name.isEmpty() || !guard) return;
                // Closing comes first, so whatever onCreate opens does not lie under this dialog.
                // The name is a local copy and does not need the field any more.
                guard->close(QVariant());
                if (onCreate) onCreate(name);
            };
            auto* content = new QWidget();
            content->setObjectName(QStringLiteral("newConversation"));
            auto* column = new QVBoxLayout(content);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(4);
            auto* header = new QWidget(content);
            auto* headerLine = new QHBoxLayout(header);
            headerLine->setContentsMargins(0, 0, 0, 4);
            headerLine->addWidget(phoneLabel(QStringLiteral("New"), TarvexTypography::heading(),
                                             &TarvexTheme::textPrimary, header),
                                  1);
            auto* close = new TarvexButton(QString(), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->close(QVariant());
            });
            close->setIcon(KitIcon::close);
            close->setCompact(true);
            close->setObjectName(QStringLiteral("newConversationClose"));
            close->setAccessibleName(QStringLiteral("Close"));
            headerLine->addWidget(close);
            column->addWidget(header);
            column->addWidget(sectionLabel(KitIcon::network, QStringLiteral("Join a Server")));
            column->addWidget(inputRow(joinField, QStringLiteral("Join"), [join] { (*join)(); }));
            column->addWidget(sectionLabel(KitIcon::plus, QStringLiteral("Create a Server")));
            column->addWidget(inputRow(createField, QStringLiteral("Create"), [create] { (*create)(); }));
            return new TarvexDialog(QString(), content);
        },
        context);
}

}  // namespace tarvex
