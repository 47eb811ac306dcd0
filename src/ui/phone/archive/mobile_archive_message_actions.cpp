/*
 * Opens a sheet of actions for one archived message, headed by a card with the sender, the time
 * and a shortened preview. Only actions whose callback is set get a row. The header and the rows
 * are gathered in the order they appear, and a single animation from 0 to 1 drives them all, with
 * archiveActionsStagger turning its progress into a delayed one for each position.
 */
#include "ui/phone/archive/mobile_archive_message_actions.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

#include "app/reduce_motion_controller.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/phone/phone_sheet.h"
#include "ui/phone/settings/phone_settings_parts.h"

namespace tarvex {

namespace {

// The header card: the sender and time over up to two lines of the text.
class ArchiveActionsHeader : public QWidget {
  public:
    explicit ArchiveActionsHeader(QWidget* parent) : QWidget(parent) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        const TarvexTheme& theme = TarvexTheme::of(this);
        QPainter p(this);
        paintPhoneBox(p, rect(), theme.surfaceAlt, theme.radiusSm);
    }
};

QWidget* headerCard(const ArchiveMessageActions& actions, QWidget* parent) {
    const TarvexTheme& theme = TarvexTheme::of(parent);
    // The holder only supplies the side margins. The card paints its whole rectangle, so margins
    // set on the card itself would not keep the box away from the sheet's edges.
    auto* holder = new QWidget(parent);
    auto* margins = new QHBoxLayout(holder);
    margins->setContentsMargins(12, 0, 12, 0);
    auto* card = new ArchiveActionsHeader(holder);
    card->setObjectName(QStringLiteral("archiveActionsHeader"));
    margins->addWidget(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(2);
    auto* line = new QHBoxLayout();
    line->setSpacing(8);
    auto* sender = phoneElidedLabel(actions.senderName, TarvexTypography::caption().withWeight(600),
                                    &TarvexTheme::accentText);
    sender->setObjectName(QStringLiteral("archiveActionsSender"));
    line->addWidget(sender, 1);
    auto* time = phoneElidedLabel(actions.timeLabel, TarvexTypography::caption().withSize(10),
                                  &TarvexTheme::textSecondary);
    time->setObjectName(QStringLiteral("archiveActionsTime"));
    // The time keeps its own width while the sender takes the rest of the line, so a long name is
    // shortened before the time is.
    time->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    line->addWidget(time);
    column->addLayout(line);
    if (!actions.text.isEmpty()) {
        // At most two lines, the rest cut.
        auto* preview = new QLabel(card);
        preview->setObjectName(QStringLiteral("archiveActionsPreview"));
        // Message text is shown as typed; the label's automatic format could take something like
        // <b> for markup.
        preview->setTextFormat(Qt::PlainText);
        preview->setWordWrap(true);
        preview->setFont(TarvexTypography::body().font());
        QPalette pal = preview->palette();
        pal.setColor(QPalette::WindowText, theme.textPrimary);
        preview->setPalette(pal);
        const QFontMetrics metrics(preview->font());
        // Of the 48 taken off, 44 are the side margins set above, 12 and 10 on each side. The
        // floor of 1 keeps the measuring rectangle valid in a very narrow window.
        const int width = std::max(1, parent->window()->width() - 48);
        // Line breaks and runs of spaces become single spaces, so the preview's lines come from
        // wrapping alone.
        QString shown = actions.text.simplified();
        if (metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, shown).height() >
            2 * metrics.lineSpacing()) {
            // The ellipsis is measured along with the text, as it could itself spill onto a third
            // line. Each pass drops a twentieth of what remains, at least one character: 400
            // characters shrink to 380, then 361. Long messages thus need few measurements, at the
            // price of sometimes cutting slightly more than necessary.
            while (!shown.isEmpty() && metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap,
                                                            shown + QStringLiteral("…"))
                                               .height() > 2 * metrics.lineSpacing())
                shown.chop(std::max<qsizetype>(1, shown.size() / 20));
            shown += QStringLiteral("…");
        }
        preview->setText(shown);
        column->addWidget(preview);
    }
    return holder;
}

}  // namespace

double archiveActionsStagger(int position, double t) {
    const double start = std::clamp(position * 0.15, 0.0, 0.6);
    const double end = std::clamp(start + 0.5, 0.0, 1.0);
    const double local = std::clamp((t - start) / (end - start), 0.0, 1.0);
    return QEasingCurve(QEasingCurve::OutCubic).valueForProgress(local);
}

PhoneSheet* showMobileArchiveMessageActions(QWidget* context, const ArchiveMessageActions& actions) {
    PhoneSheet* sheet = PhoneSheet::open(context, QStringLiteral("archiveMessageActions"));
    // The caller gets null when no sheet opens, and nothing has been built by then.
    if (!sheet) return nullptr;
    QList<QWidget*> entering;
    entering << headerCard(actions, sheet->card());
    sheet->column()->addWidget(entering.back());
    sheet->column()->addSpacing(12);
    const struct {
        KitIcon icon;
        const char* label;
        // The callbacks are held by reference, so this table must not outlive the actions passed
        // in; it is used only within this call.
        const std::function<void()>& run;
    } rows[] = {{KitIcon::copy, "Copy Text", actions.copy},
                {KitIcon::download, "Save File", actions.save},
                {KitIcon::shield, "Message Info", actions.info}};
    // Rows left out take no position, so without a file to save, Message Info moves up from
    // position 3 to 2 and the entrance has no gap.
    for (const auto& row : rows)
        if (row.run) entering << sheet->addAction(row.icon, QString::fromLatin1(row.label), row.run);
    // The header and the rows fade in and rise into place one after another, at once while motion
    // is reduced.
    const bool reduced = ReduceMotionController::instance().isReduced();
    QList<SheetEntranceEffect*> entrances;
    for (QWidget* item : entering) {
        auto* entrance = new SheetEntranceEffect(item);
        // The starting progress is set before the sheet is presented, so the items do not show in
        // place first and then jump back.
        entrance->setProgress(reduced ? 1.0 : 0.0);
        // The item takes ownership of its effect, so the plain pointers gathered here are good
        // only while the items exist. The sheet is the receiver of the animation below, which ends
        // the connection when the sheet goes.
        item->setGraphicsEffect(entrance);
        entrances << entrance;
    }
    if (!reduced) {
        auto* entrance = new QVariantAnimation(sheet);
        entrance->setObjectName(QStringLiteral("archiveActionsEntrance"));
        entrance->setDuration(kArchiveActionsEntranceMs);
        entrance->setStartValue(0.0);
        entrance->setEndValue(1.0);
        QObject::connect(entrance, &QVariantAnimation::valueChanged, sheet,
                         [entrances](const QVariant& value) {
                             for (int i = 0; i < entrances.size(); ++i)
                                 entrances[i]->setProgress(archiveActionsStagger(i, value.toDouble()));
                         });
        entrance->start(QAbstractAnimation::DeleteWhenStopped);
    }
    sheet->present();
    return sheet;
}

}  // namespace tarvex
