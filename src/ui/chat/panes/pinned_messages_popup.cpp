/*
 * Sorts the pinned entries, turns them into a column of labels and puts that column in a scroll
 * area inside a dialog. The column is built once from a copy of the entries and follows no holder,
 * so later changes to the messages do not reach an open popup.
 */
#include "pinned_messages_popup.h"

#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/chat/text/message_list_rules.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_ui_scale.h"

namespace tarvex {

namespace {

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, color);
    l->setPalette(palette);
    return l;
}

QWidget* line(const QColor& color, QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setFixedHeight(1);
    // A plain child widget does not paint its own palette background by default; without this the
    // line would be invisible.
    w->setAutoFillBackground(true);
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, color);
    w->setPalette(palette);
    return w;
}

}  // namespace

std::vector<PinnedEntry> orderedPinned(std::vector<PinnedEntry> entries) {
    // The sort is stable, so entries with equal times keep their incoming order: A 10:00, B 10:05,
    // C 10:00 becomes B, A, C.
    std::stable_sort(entries.begin(), entries.end(), [](const PinnedEntry& a, const PinnedEntry& b) {
        return a.message.timestamp > b.message.timestamp;
    });
    return entries;
}

QString pinnedBodyText(const HistoryMessage& m) {
    if (!m.hasAttachment) {
        // Only a leading marker counts; a message that mentions the marker further on keeps its
        // text.
        return m.text.startsWith(QLatin1String("[file:")) ? QStringLiteral("📎 File") : m.text;
    }
    return historyPreviewText(m);
}

// The returned widget has no parent, so the caller must give it one or delete it. `context` only
// supplies the theme.
QWidget* pinnedMessagesList(const std::vector<PinnedEntry>& ordered, QWidget* context) {
    const TarvexTheme& theme = TarvexTheme::of(context);
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (ordered.empty()) {
        auto* empty = label(QString::fromUtf8(kPinnedNotLoaded), TarvexTypography::body().withSize(13).font(),
                            theme.textSecondary, list);
        empty->setAlignment(Qt::AlignCenter);
        column->addWidget(empty);
        return list;
    }
    // Time of the entry above, empty for the first one. As the list runs newest first, it is
    // normally the later of the two times compared.
    std::optional<QDateTime> previous;
    for (const PinnedEntry& e : ordered) {
        // Day lines and clock times both use local time: 23:30 UTC is shown as 01:30 of the next
        // day in a UTC+2 zone.
        const QDateTime at = e.message.timestamp.toLocalTime();
        if (shouldShowDateSeparator(at, previous)) {
            column->addWidget(label(chatDayLabel(at.date()),
                                    TarvexTypography::caption().withSize(11).withWeight(600).font(),
                                    theme.textSecondary, list));
        } else {
            column->addWidget(line(theme.border, list));
        }
        previous = at;
        QColor timeColor = theme.textSecondary;
        timeColor.setAlphaF(0.5f);
        auto* head =
            new QLabel(QStringLiteral("<span style='color:%1; font-weight:600; font-size:12px'>%2</span>"
                                      "&nbsp;&nbsp;<span style='color:%3; font-size:10px'>%4</span>")
                           .arg(theme.accent.name(), e.senderName.toHtmlEscaped(),
                                timeColor.name(QColor::HexArgb), at.toString(QStringLiteral("HH:mm"))),
                       list);
        head->setTextFormat(Qt::RichText);
        column->addWidget(head);
        const HistoryMessage& m = e.message;
        // An image whose file is not on disk falls through to the text branch and shows its
        // preview text instead.
        if (m.hasAttachment && m.isImage && !m.diskPath.isEmpty() && QFileInfo::exists(m.diskPath)) {
            auto* picture = new QLabel(list);
            picture->setPixmap(QPixmap(m.diskPath).scaledToHeight(80, Qt::SmoothTransformation));
            picture->setFixedHeight(80);
            column->addWidget(picture);
        } else {
            auto* body = label(pinnedBodyText(m), TarvexTypography::body().withSize(13).font(),
                               m.hasAttachment ? theme.textSecondary : theme.textPrimary, list);
            body->setWordWrap(true);
            // Caps the body at three lines plus 2 pixels: with a line spacing of 17 that is 53.
            // Longer text is cut off there.
            ZoomedMetrics::setMeasuredMaximumHeight(body, 3 * body->fontMetrics().lineSpacing() + 2);
            column->addWidget(body);
        }
    }
    // Takes up the spare height, so a short list stays at the top rather than spreading over the
    // viewport.
    column->addStretch();
    return list;
}

void showPinnedMessagesPopup(std::vector<PinnedEntry> entries, QWidget* context) {
    const std::vector<PinnedEntry> ordered = orderedPinned(std::move(entries));
    showTarvexDialog(
        [ordered, context](TarvexDialogRoute* route) {
            auto* scroll = new QScrollArea;
            scroll->setWidgetResizable(true);
            scroll->setFrameShape(QFrame::NoFrame);
            // The scroll area takes ownership of the list, which was created without a parent.
            scroll->setWidget(pinnedMessagesList(ordered, context));
            auto* close = new TarvexButton(QStringLiteral("Close"), TarvexButtonVariant::ghost,
                                           [route] { route->dismiss(); });
            close->setAccessibleName(QStringLiteral("Close"));
            auto* dialog = new TarvexDialog(QStringLiteral("📌 Pinned Messages"), scroll, {close});
            dialog->setCardSize(QSize(420, 400));
            return dialog;
        },
        context);
}

}  // namespace tarvex
