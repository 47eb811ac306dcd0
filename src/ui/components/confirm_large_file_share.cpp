/*
 * Asks whether a large file should go out as a share link, and delivers exactly one answer by
 * callback or to an awaiting coroutine. The buttons only close the dialog's route with a value;
 * the route's result handler turns that into the answer, and a missing result counts as no. The
 * destruction of the route is a second way to the same answer, so a waiting caller is not left
 * hanging when the window goes away. The coroutine version is a thin layer over the callback
 * version.
 */
#include "confirm_large_file_share.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <coroutine>
#include <memory>

#include "short_peer_id_suffix.h"
#include "tarvex_button.h"
#include "tarvex_dialog.h"
#include "tarvex_dialog_route.h"
#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"

namespace tarvex {

const char* const kLargeFileShareNote =
    "Heads up: Share transfers go straight from this device to theirs over an encrypted connection of "
    "their own, never through a relay, and you need to stay online to host the file until the other "
    "side has finished downloading it.";

QString largeFileShareTitle(qint64 sizeBytes) {
    return QStringLiteral("File is large (") + formatMegabytes(sizeBytes) + QStringLiteral(")");
}

QString largeFileShareBody(const QString& fileName) {
    return QStringLiteral("\"") + fileName +
           QStringLiteral(
               "\" is over 34 MB, so it can't be sent directly. It will be hosted as a Tarvex Share link "
               "and transferred peer-to-peer.");
}

namespace {

QLabel* wrappedText(const QString& text, const TextStyle& style) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setFont(style.font());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, style.color);
    label->setPalette(palette);
    return label;
}

// Resumes the awaiting coroutine once with the answer.
struct AnswerState {
    std::optional<bool> answer;
    std::coroutine_handle<> waiting;

    // The first answer wins. It may come before anyone waits, in which case it is only stored. The
    // handle is cleared before resuming, because the coroutine may run to its end inside resume().
    void give(bool value) {
        if (answer) return;
        answer = value;
        if (waiting) std::exchange(waiting, {}).resume();
    }
};

struct AnswerAwaiter {
    std::shared_ptr<AnswerState> state;
    // True when the question was answered while it was being opened; the coroutine then goes on
    // without suspending.
    bool await_ready() const { return state->answer.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) { state->waiting = handle; }
    bool await_resume() const { return *state->answer; }
};

}  // namespace

TarvexDialogRoute* askLargeFileShare(QWidget* context, const QString& fileName, qint64 sizeBytes,
                                     std::function<void(bool)> onAnswer) {
    // The callback is shared because `give` is copied into several handlers, and each copy must
    // see that it has been used up.
    auto answered = std::make_shared<std::function<void(bool)>>(std::move(onAnswer));
    const auto give = [answered](bool value) {
        if (!*answered) return;
        // Emptied before the call, so a callback that closes or destroys the route cannot cause a
        // second answer. An empty `onAnswer` ends at the check above.
        auto once = std::exchange(*answered, {});
        once(value);
    };
    TarvexDialogRoute* route = showTarvexDialog(
        [fileName, sizeBytes](TarvexDialogRoute* route) {
            // The colours are read once, while the dialog is built.
            const TarvexTheme& theme = TarvexTheme::of(route);
            auto* content = new QWidget;
            auto* column = new QVBoxLayout(content);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(0);
            column->addWidget(wrappedText(largeFileShareBody(fileName),
                                          TarvexTypography::body().withColor(theme.textSecondary)));
            column->addSpacing(12);
            QLabel* note = wrappedText(QString::fromUtf8(kLargeFileShareNote),
                                       TarvexTypography::caption().withColor(theme.textSecondary));
            note->setObjectName(QStringLiteral("largeFileShareNote"));
            column->addWidget(note);
            auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost,
                                            [route] { route->close(false); });
            auto* send = new TarvexButton(QStringLiteral("Send as Share"), TarvexButtonVariant::filled,
                                          [route] { route->close(true); });
            return new TarvexDialog(largeFileShareTitle(sizeBytes), content, {cancel, send});
        },
        context, [give](std::optional<QVariant> result) { give(result && result->toBool()); });
    // Closing normally also ends in destruction, but by then the callback has been used and this
    // does nothing. The lambda holds only the shared callback, so it does not depend on `context`
    // still existing.
    if (route)
        QObject::connect(route, &QObject::destroyed, [give] { give(false); });
    else
        give(false);
    return route;
}

QCoro::Task<bool> confirmLargeFileShare(QWidget* context, QString fileName, qint64 sizeBytes) {
    // Shared between the callback and the awaiter, since either may be the last to need it.
    auto state = std::make_shared<AnswerState>();
    askLargeFileShare(context, fileName, sizeBytes, [state](bool answer) { state->give(answer); });
    const bool answer = co_await AnswerAwaiter{state};
    co_return answer;
}

}  // namespace tarvex
