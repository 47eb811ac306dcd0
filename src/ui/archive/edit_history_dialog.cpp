/*
 * The dialog stacks an edited message's replaced texts, struck through, above its current text,
 * and offers the proof of the current version. Its content is built once from copies of the
 * message and its edits, so later changes to them do not appear in an open dialog.
 */
#include "edit_history_dialog.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "archive_text.h"
#include "message_proof_dialog.h"
#include "theme/tarvex_theme.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"

namespace tarvex {

namespace {

// Changes the label's font in place and hands the same label back, so the call can wrap the
// creation of a label inside addWidget().
QLabel* struck(QLabel* label) {
    QFont f = label->font();
    f.setStrikeOut(true);
    label->setFont(f);
    return label;
}

}  // namespace

void showEditHistoryDialog(QWidget* context, AppState& state, const ArchiveMessage& message,
                           const std::vector<ArchiveEditEntry>& edits, const MessageProofData& current) {
    // The message, the edits and the proof data are copied into the builder, but `state` is held
    // by reference and must outlive the dialog, since the proof button uses it.
    showTarvexDialog(
        [&state, message, edits, current](TarvexDialogRoute* route) {
            const TarvexTheme& theme = TarvexTheme::applicationTheme();
            auto* content = new QWidget();
            content->setObjectName(QStringLiteral("editHistory"));
            auto* column = new QVBoxLayout(content);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(8);
            // The entries are drawn in the order given, without sorting, so the caller must pass
            // the oldest first. A text "a" changed to "b" at 10:00 and to "c" at 10:05 shows "a"
            // replaced at 10:00, "b" replaced at 10:05, then "c" plain. Without edits only the
            // current text appears.
            for (const auto& edit : edits) {
                column->addWidget(struck(archiveText(edit.oldText, theme.textSecondary, 13, 400, true)));
                column->addWidget(
                    archiveText(QStringLiteral("Replaced ") +
                                    edit.editedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                                theme.textMuted, 10));
            }
            column->addWidget(archiveText(message.text, theme.textPrimary, 13, 400, true));
            QPointer<TarvexDialogRoute> guard(route);
            QPointer<QWidget> anchor(content);
            // The proof opens with the history's content as its context, and this handler leaves
            // the history dialog open.
            auto* proof = new TarvexButton(QStringLiteral("Message proof"), TarvexButtonVariant::ghost,
                                           [&state, anchor, current] {
                                               if (anchor) showMessageProofDialog(anchor, state, current);
                                           });
            auto* close = new TarvexButton(QStringLiteral("Close"), TarvexButtonVariant::filled, [guard] {
                if (guard) guard->close(QVariant());
            });
            return new TarvexDialog(QStringLiteral("Edit history"), content, {proof, close});
        },
        context);
}

}  // namespace tarvex
