/*
 * Lets the user choose an image file, processes it into a stored emote and asks for a name
 * meanwhile. pickAndNameEmote() starts the processing and opens the dialog at the same time; both
 * hold one shared Processing, which outlives whichever ends first. Saving before the processing is
 * done leaves a waiter there, and the dialog closes when that runs. The dialog's answer is a name,
 * an empty name for failed processing, or nothing for a cancelled dialog.
 */
#include "emote_upload.h"

#include <qcoro/qcorosignal.h>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <memory>
#include <vector>

#include "bridge/api/emotes.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/animated_gif_image.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"
#include "ui/components/file_dialogs.h"

namespace tarvex {

namespace {

// Images larger than this are not read: the core refuses them anyway.

FilePathPicker& pathPicker() {
    // Empty until setFilePathPicker() fills it; while it is empty, pickFilePath() opens the usual
    // file dialogs.
    static FilePathPicker picker;
    return picker;
}

// The processing that runs while the name is typed; waiters run once it ends.
struct Processing {
    bool done = false;
    std::optional<wire::ProcessedEmote> result;
    QString error;
    std::vector<std::function<void()>> waiters;
    void finish() {
        // Set before the waiters run, so a submit from then on closes the dialog directly and does
        // not queue up.
        done = true;
        // The list is moved out first, so a waiter that touches `waiters` cannot disturb the loop.
        auto pending = std::move(waiters);
        for (auto& w : pending) w();
    }
};

QCoro::Task<void> process(std::shared_ptr<Processing> state, QByteArray bytes) {
    try {
        auto processing =
            api::processAndStoreEmote(wire::Bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
        state->result = co_await processing;
    } catch (const std::exception& e) {
        // The error is kept as text and not thrown on, because nothing awaits this coroutine; the
        // caller shows it after the dialog has closed.
        state->error = QString::fromUtf8(e.what());
    }
    // Must come after the result or the error is stored, since the waiters read them. It is
    // reached after a failure too; otherwise a dialog showing "Saving…" would never close.
    state->finish();
}

QWidget* nameDialogContent(QWidget* preview, TarvexTextField* field) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Adding the preview and the field to this layout makes them children of `content`, which then
    // owns them.
    column->addWidget(preview, 0, Qt::AlignLeft);
    column->addSpacing(8);
    column->addWidget(field);
    column->addSpacing(4);
    auto* hint = new QLabel(QStringLiteral("Used as :name: (2-24 characters: a-z, 0-9, _)"));
    hint->setFont(TarvexTypography::caption().font());
    QPalette palette = hint->palette();
    palette.setColor(QPalette::WindowText, TarvexTheme::applicationTheme().textMuted);
    hint->setPalette(palette);
    column->addWidget(hint);
    return content;
}

// The name, an empty name when the processing failed while the dialog waited for it, or none
// when the dialog was cancelled or dismissed.
QCoro::Task<std::optional<QString>> runNameDialog(QWidget* context, QWidget* preview,
                                                  std::shared_ptr<Processing> processing) {
    QPointer<QWidget> ctx(context);
    TarvexDialogRoute* route = showTarvexDialog(
        [preview, processing](TarvexDialogRoute* route) {
            QPointer<TarvexDialogRoute> guard(route);
            // Shared through a pointer because the Save button and the Enter key each hold their
            // own copy of `submit`; a plain bool would be separate in each.
            auto busy = std::make_shared<bool>(false);
            auto* field =
                new TarvexTextField({.placeholder = QStringLiteral("emote_name"), .autofocus = true});
            QPointer<TarvexTextField> fieldGuard(field);
            auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->dismiss();
            });
            auto* save = new TarvexButton(QStringLiteral("Save"), TarvexButtonVariant::filled);
            QPointer<TarvexButton> saveGuard(save), cancelGuard(cancel);
            auto submit = [guard, fieldGuard, saveGuard, cancelGuard, busy, processing] {
                if (*busy || !guard || !fieldGuard) return;
                const QString name = normalisedEmoteName(fieldGuard->text());
                if (!isValidEmoteName(name)) {
                    fieldGuard->setErrorText(QStringLiteral("2-24 characters, only a-z, 0-9 and _"));
                    return;
                }
                fieldGuard->setErrorText(std::nullopt);
                const auto finish = [guard, processing, name] {
                    // The user may have dismissed the dialog while the processing ran, and a
                    // waiter that comes late must not close it a second time.
                    if (!guard || guard->isClosing()) return;
                    // With the name "smile", finished processing closes the dialog with "smile"
                    // and failed processing with an empty string. A valid name has at least two
                    // characters, so the two cannot be confused.
                    guard->close(processing && !processing->result ? QString() : name);
                };
                // Without processing, or once it has ended, there is nothing to wait for and the
                // dialog closes at once.
                if (!processing || processing->done) {
                    finish();
                    return;
                }
                *busy = true;
                if (saveGuard) {
                    saveGuard->setLabel(QStringLiteral("Saving…"));
                    saveGuard->setOnPress({});
                }
                if (cancelGuard) cancelGuard->setOnPress({});
                // The dialog now stays open until Processing::finish() calls this.
                processing->waiters.push_back(finish);
            };
            save->setOnPress(submit);
            // Enter in the field does the same as Save. The field is the connection's context, so
            // the connection ends with it.
            if (auto* edit = qobject_cast<QLineEdit*>(field->editor()))
                QObject::connect(edit, &QLineEdit::returnPressed, field, submit);
            return new TarvexDialog(QStringLiteral("Name this emote"), nameDialogContent(preview, field),
                                    {cancel, save});
        },
        context);
    QPointer<TarvexDialogRoute> guard(route);
    if (!guard) co_return std::nullopt;
    const auto result = co_await qCoro(route, &TarvexDialogRoute::closed);
    // An empty string is still a value and passes through below, which lets the caller tell failed
    // processing from a cancelled dialog.
    if (!result) co_return std::nullopt;
    co_return result->toString();
}

}  // namespace

QString normalisedEmoteName(const QString& typed) {
    return typed.trimmed().toLower();
}

bool isValidEmoteName(const QString& name) {
    // Expects a name that has been through normalisedEmoteName(): "Smile" is refused, "smile"
    // accepted.
    static const QRegularExpression rule(QStringLiteral("^[a-z0-9_]{2,24}$"));
    return rule.match(name).hasMatch();
}

// Drops what an emote name may not hold: "Pepe-Hands!" becomes "pepehands". Only the upper length
// is enforced, so a name made of other signs comes out empty and isValidEmoteName() must still be
// asked.
QString emoteNameFromCatalogue(const QString& name) {
    QString out;
    for (const QChar c : name.toLower())
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_') out += c;
    return out.left(24);
}

void setFilePathPicker(FilePathPicker picker) {
    pathPicker() = std::move(picker);
}

QString pickFilePath(QWidget* parent, const QString& title, const QString& filter, bool save,
                     const QString& suggested) {
    // A picker that has been set answers for opening and saving alike. Of the usual dialogs, only
    // the one for saving uses `suggested`.
    if (pathPicker()) return pathPicker()(parent, title, filter, save, suggested);
    return save ? chooseSaveFile(parent, title, suggested, filter) : chooseOpenFile(parent, title, filter);
}

QString failureText(const QString& error) {
    QString text = error;
    const qsizetype at = text.indexOf(QStringLiteral("Exception: "));
    // The prefix is 11 characters long with its space: "Exception: too large" becomes "too large".
    if (at >= 0) text.remove(at, 11);
    return text;
}

QCoro::Task<std::optional<NamedEmote>> pickAndNameEmote(QWidget* context) {
    QPointer<QWidget> ctx(context);
    const std::optional<QByteArray> bytes = pickImageFile(context, QStringLiteral("Upload emote"));
    // The context can be destroyed while the file dialog is open, so it is tested again before a
    // second dialog is built on it.
    if (!bytes || bytes->isEmpty() || !ctx) co_return std::nullopt;
    auto processing = std::make_shared<Processing>();
    // Not awaited on purpose: a QCoro task starts at once and runs on after its handle is dropped,
    // so the work goes on while the user types. The coroutine holds its own copies of the pointer
    // and the bytes.
    process(processing, *bytes);
    auto* preview = new AnimatedGifImage(*bytes, {.width = 40, .height = 40, .fit = BoxFit::contain});
    auto naming = runNameDialog(ctx, preview, processing);
    const std::optional<QString> name = co_await naming;
    if (!name) co_return std::nullopt;
    // An empty name comes only from failed processing, so the stored error is shown, provided the
    // context still exists.
    if (name->isEmpty()) {
        if (ctx) TarvexToast::show(ctx, failureText(processing->error), TarvexToastType::error);
        co_return std::nullopt;
    }
    if (!processing->result) co_return std::nullopt;
    co_return NamedEmote{*name, *processing->result};
}

QCoro::Task<std::optional<QString>> promptEmoteName(QWidget* context, QString hash) {
    Q_UNUSED(hash);
    auto* preview = new QLabel(QStringLiteral(":preview:"));
    // With no processing to wait for, a valid name closes the dialog at once and the empty answer
    // cannot occur.
    auto naming = runNameDialog(context, preview, nullptr);
    co_return co_await naming;
}

}  // namespace tarvex
