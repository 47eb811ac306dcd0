/*
 * Builds the sheet of choices for one message and opens it from a conversation pane. The installer
 * turns what the pane offers for a row into a struct of callbacks, where an empty one means the
 * choice is left out. The sheet then shows one of three faces at a time: the actions, the emoji
 * picker or the delete question. Each face clears the sheet, fills its column and presents it
 * again, and all share one immutable copy of the callbacks. Handlers reach sheet and pane through
 * guarded pointers, because both can be gone when a tap comes in.
 */
#include "ui/phone/mobile_message_actions.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QTextLayout>
#include <QVBoxLayout>
#include <memory>
#include "theme/emoji_text.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/chat/panes/conversation_pane.h"
#include "ui/chat/pickers/emoji_picker.h"
#include "ui/components/kit_icon_view.h"
#include "ui/components/tarvex_button.h"
#include "ui/phone/phone_parts.h"
#include "ui/phone/phone_sheet.h"

namespace tarvex {

namespace {

using Actions = std::shared_ptr<const MobileMessageActions>;

// Declared ahead because the faces lead to each other: the actions open the emoji face, whose
// "Back" fills the actions again.
void fillActionsFace(PhoneSheet* sheet, AppState& state, const Actions& actions);

// At most `lines` lines of `text` in `font` at `width`, the last one cut with an ellipsis.
QString firstLines(const QString& text, const QFont& font, int width, int lines) {
    // `QTextLayout` lays out a single paragraph and breaks at line separators but not at newlines,
    // hence the exchange.
    QTextLayout layout(QString(text).replace(u'\n', QChar::LineSeparator), font);
    layout.beginLayout();
    QStringList kept;
    for (int i = 0; i < lines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        kept << layout.text().mid(line.textStart(), line.textLength());
    }
    // One line more is asked for as a probe: it is valid if text remains past the limit. It has to
    // be created before `endLayout`.
    const bool more = layout.createLine().isValid();
    layout.endLayout();
    if (kept.isEmpty()) return {};
    // The ellipsis is appended before eliding, since `elidedText` returns a line that fits
    // unchanged, and the reader would not see that more follows. A line that already fills the
    // width is shortened to make room.
    if (more) {
        kept.last() = QFontMetrics(font).elidedText(kept.last() + QStringLiteral("…"), Qt::ElideRight, width);
    }
    return kept.join(u'\n').trimmed();
}

// The preview: the sender in the accent colour with the time at the right, then up to two
// lines of the text, in a box of the raised surface.
class MessagePreview : public QWidget {
  public:
    MessagePreview(const MobileMessageActions& a, int width, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("messagePreview"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(8, 8, 8, 8);
        column->setSpacing(2);
        auto* head = new QHBoxLayout();
        head->setSpacing(8);
        const TextStyle senderStyle = TarvexTypography::caption().withWeight(600);
        QLabel* sender = phoneLabel(QString(), senderStyle, &TarvexTheme::accentText, this);
        sender->setObjectName(QStringLiteral("previewSender"));
        QLabel* time = phoneLabel(a.timeText, TarvexTypography::caption().withSize(10),
                                  &TarvexTheme::textSecondary, this);
        time->setObjectName(QStringLiteral("previewTime"));
        // Leaves out 8 px of margin on both sides. In a 360 px window `width` is 336 and the text
        // gets 320; with a time 30 px wide, 282 px remain for the sender after the 8 px gap. The
        // texts are cut by this computed width because the labels have not been laid out yet.
        const int inner = width - 16;
        sender->setText(sender->fontMetrics().elidedText(a.senderName, Qt::ElideRight,
                                                         inner - time->sizeHint().width() - 8));
        sender->setMinimumWidth(1);
        head->addWidget(sender, 1);
        head->addWidget(time);
        column->addLayout(head);
        if (!a.text.isEmpty()) {
            QLabel* text = phoneLabel(QString(), TarvexTypography::body(), &TarvexTheme::textPrimary, this);
            text->setObjectName(QStringLiteral("previewText"));
            text->setText(firstLines(a.text, text->font(), inner, 2));
            column->addWidget(text);
        }
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const TarvexTheme& theme = TarvexTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(theme.border);
        p.setBrush(theme.surfaceAlt);
        // Half a pixel of inset puts the 1 px border on whole pixels, which keeps it sharp and
        // inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme.radiusSm, theme.radiusSm);
    }
};

// A 42 x 42 box of the raised surface holding an emoji or an icon; a tap runs `onTap`.
class ReactionBox : public PhoneRow {
  public:
    ReactionBox(QWidget* parent, const QString& name, const QString& spoken, QWidget* inside,
                std::function<void()> tap)
        : PhoneRow(parent) {
        setObjectName(name);
        setAccessibleName(spoken);
        setFixedSize(42, 42);
        auto* centre = new QHBoxLayout(this);
        centre->setContentsMargins(0, 0, 0, 0);
        // The layout takes `inside` over as a child of the box, so callers may create it without a
        // parent.
        centre->addWidget(inside, 0, Qt::AlignCenter);
        onTap = std::move(tap);
    }

  protected:
    void paintEvent(QPaintEvent* event) override {
        const TarvexTheme& theme = TarvexTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(theme.surfaceAlt);
        p.drawRoundedRect(QRectF(rect()), theme.radiusSm, theme.radiusSm);
        p.end();
        PhoneRow::paintEvent(event);
    }
};

// Every emoji, under a line with "Back" (to the actions) and the title "Reactions".
void fillEmojiFace(PhoneSheet* sheet, AppState& state, const Actions& actions) {
    sheet->clear();
    auto* header = new QWidget(sheet->card());
    header->setObjectName(QStringLiteral("reactionsHeader"));
    auto* bar = new QHBoxLayout(header);
    bar->setContentsMargins(12, 0, 12, 12);
    auto* back = new PhoneRow(header);
    back->setObjectName(QStringLiteral("reactionsBack"));
    back->setAccessibleName(QStringLiteral("Back"));
    back->setFixedWidth(60);
    auto* backLine = new QHBoxLayout(back);
    backLine->setContentsMargins(0, 0, 0, 0);
    backLine->setSpacing(4);
    backLine->addWidget(new KitIconView(KitIcon::chevronLeft, &TarvexTheme::textSecondary, 16));
    backLine->addWidget(
        phoneLabel(QStringLiteral("Back"), TarvexTypography::body(), &TarvexTheme::textSecondary, back));
    QPointer<PhoneSheet> guard(sheet);
    AppState* s = &state;
    back->onTap = [guard, s, actions] {
        if (guard) fillActionsFace(guard, *s, actions);
    };
    bar->addWidget(back);
    bar->addWidget(phoneLabel(QStringLiteral("Reactions"), TarvexTypography::body().withWeight(600),
                              &TarvexTheme::textPrimary, header),
                   1, Qt::AlignCenter);
    // As wide as the "Back" row, so that the title is centred in the sheet and not in the space
    // left beside it.
    bar->addSpacing(60);
    sheet->column()->addWidget(header);
    auto* picker = new EmojiPickerBody(
        state, actions->serverId,
        [guard, actions](const QString& text) {
            // The handler holds its own share of `actions`, so the reaction runs even if the sheet
            // no longer exists.
            if (guard) guard->dismiss();
            actions->react(text);
        },
        sheet->card());
    picker->setObjectName(QStringLiteral("reactionsPicker"));
    picker->setFixedHeight(sheet->window()->height() / 2);
    sheet->column()->addWidget(picker);
    sheet->present();
}

// The six quick reactions spread over the width, then "More reactions".
QWidget* quickReactionsRow(PhoneSheet* sheet, AppState& state, const Actions& actions) {
    // Needs `actions->react` to be set, as calling an empty function throws; `fillActionsFace`
    // checks it before it calls here.
    auto* row = new QWidget(sheet->card());
    row->setObjectName(QStringLiteral("quickReactions"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 0, 12, 0);
    line->setSpacing(0);
    QPointer<PhoneSheet> guard(sheet);
    for (const QString& emoji : quickReactions()) {
        QLabel* glyph =
            phoneLabel(emoji, TarvexTypography::body().withSize(22), &TarvexTheme::textPrimary, nullptr);
        glyph->setFont(emojiFont(glyph->font()));
        line->addWidget(new ReactionBox(row, QStringLiteral("sheetReact:") + emoji,
                                        QStringLiteral("React ") + emoji, glyph, [guard, actions, emoji] {
                                            if (guard) guard->dismiss();
                                            actions->react(emoji);
                                        }));
        // A stretch after each emoji, also the last, puts the first box at the left margin and the
        // plus at the right. With six emoji in a 360 px row, seven boxes take 294 of the 336 px
        // between the margins and each gap gets 7 px.
        line->addStretch(1);
    }
    AppState* s = &state;
    line->addWidget(new ReactionBox(row, QStringLiteral("sheetReactMore"), QStringLiteral("More reactions"),
                                    new KitIconView(KitIcon::plus, &TarvexTheme::textSecondary, 18),
                                    [guard, s, actions] {
                                        if (guard) fillEmojiFace(guard, *s, actions);
                                    }));
    return row;
}

// Asks before deleting. "Cancel" closes the whole sheet and does not return to the actions.
// `actions->remove` must be set, which holds because the step leading here is added for a set
// `remove` only.
void fillDeleteFace(PhoneSheet* sheet, const Actions& actions) {
    sheet->clear();
    auto* face = new QWidget(sheet->card());
    face->setObjectName(QStringLiteral("deleteConfirm"));
    auto* column = new QVBoxLayout(face);
    column->setContentsMargins(16, 0, 16, 8);
    column->setSpacing(0);
    column->addWidget(new KitIconView(KitIcon::errorMark, &TarvexTheme::danger, 32), 0, Qt::AlignHCenter);
    column->addSpacing(12);
    column->addWidget(phoneLabel(QStringLiteral("Delete this message?"), TarvexTypography::subheading(),
                                 &TarvexTheme::textPrimary, face),
                      0, Qt::AlignHCenter);
    column->addSpacing(4);
    column->addWidget(phoneLabel(QStringLiteral("This can't be undone."), TarvexTypography::body(),
                                 &TarvexTheme::textSecondary, face),
                      0, Qt::AlignHCenter);
    column->addSpacing(16);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    QPointer<PhoneSheet> guard(sheet);
    auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [guard] {
        if (guard) guard->dismiss();
    });
    cancel->setObjectName(QStringLiteral("deleteCancel"));
    auto* confirm = new TarvexButton(QStringLiteral("Delete"), TarvexButtonVariant::danger, [guard, actions] {
        if (guard) guard->dismiss();
        actions->remove();
    });
    confirm->setObjectName(QStringLiteral("deleteConfirmButton"));
    buttons->addWidget(cancel, 1);
    buttons->addWidget(confirm, 1);
    column->addLayout(buttons);
    sheet->column()->addWidget(face);
    sheet->present();
}

void fillActionsFace(PhoneSheet* sheet, AppState& state, const Actions& actions) {
    sheet->clear();
    const MobileMessageActions& a = *actions;
    // Takes off the 12 px insets that `insetLine` puts on both sides below; the two have to change
    // together.
    const int width = sheet->window()->width() - 24;
    auto* preview = new MessagePreview(a, width, sheet->card());
    auto* inset = new QWidget(sheet->card());
    auto* insetLine = new QHBoxLayout(inset);
    insetLine->setContentsMargins(12, 0, 12, 0);
    insetLine->addWidget(preview);
    sheet->column()->addWidget(inset);
    sheet->column()->addSpacing(12);
    // An empty `react` drops the emoji row together with its spacing and the rule under it.
    if (a.react) {
        sheet->column()->addWidget(quickReactionsRow(sheet, state, actions));
        sheet->column()->addSpacing(8);
        sheet->addRule();
    }
    // Adds a choice if its callback is set, so the sheet holds no dead entries. Labels and order
    // are repeated in `mobileMessageActionLabels` and have to change in both places.
    auto line = [&](KitIcon icon, const QString& label, const std::function<void()>& run) {
        if (run) sheet->addAction(icon, label, run);
    };
    line(KitIcon::reply, QStringLiteral("Reply"), a.reply);
    line(KitIcon::pencil, QStringLiteral("Edit Message"), a.edit);
    line(KitIcon::copy, QStringLiteral("Copy Text"), a.copy);
    line(KitIcon::download, QStringLiteral("Save File"), a.saveFile);
    line(KitIcon::shield, QStringLiteral("Message Info"), a.info);
    line(KitIcon::pin, a.pinned ? QStringLiteral("Unpin Message") : QStringLiteral("Pin Message"), a.pin);
    if (a.remove) {
        QPointer<PhoneSheet> guard(sheet);
        sheet->addStep(
            KitIcon::trash, QStringLiteral("Delete Message"), {},
            [guard, actions] {
                if (guard) fillDeleteFace(guard, actions);
            },
            true);
    }
    sheet->present();
}

}  // namespace

// Gives the labels the actions face would show, in its order, without building a sheet. The
// reactions are not among them.
QStringList mobileMessageActionLabels(const MobileMessageActions& a) {
    QStringList labels;
    if (a.reply) labels << QStringLiteral("Reply");
    if (a.edit) labels << QStringLiteral("Edit Message");
    if (a.copy) labels << QStringLiteral("Copy Text");
    if (a.saveFile) labels << QStringLiteral("Save File");
    if (a.info) labels << QStringLiteral("Message Info");
    if (a.pin) labels << (a.pinned ? QStringLiteral("Unpin Message") : QStringLiteral("Pin Message"));
    if (a.remove) labels << QStringLiteral("Delete Message");
    return labels;
}

// Compares calendar days in local time, not elapsed hours: a message of 23:50 read at 00:10
// already shows its date. A message of today gives "14:05"; one of 9 March gives "3/9", month
// first, without leading zeros or year.
QString mobileMessageTimeText(const QDateTime& at, const QDateTime& now) {
    const QDateTime local = at.toLocalTime();
    if (local.date() == now.toLocalTime().date()) return local.toString(QStringLiteral("HH:mm"));
    return QStringLiteral("%1/%2").arg(local.date().month()).arg(local.date().day());
}

// Copies `actions` into shared storage, so the caller's struct may be a local. Returns null if no
// sheet could be opened.
PhoneSheet* showMobileMessageActions(QWidget* context, AppState& state, const MobileMessageActions& actions) {
    PhoneSheet* sheet = PhoneSheet::open(context, QStringLiteral("messageActionsSheet"));
    if (!sheet) return nullptr;
    fillActionsFace(sheet, state, std::make_shared<const MobileMessageActions>(actions));
    return sheet;
}

// The opener holds `state` by pointer, so the state must live at least as long as the pane can
// open menus.
void installMobileMessageActions(ConversationPane* pane, AppState& state) {
    QPointer<ConversationPane> guard(pane);
    AppState* s = &state;
    pane->setMessageMenuOpener([guard, s](int row) {
        if (!guard || row < 0 || row >= guard->model().rowCount()) return;
        const HistoryMessage m = guard->model().messageAt(row);
        const MessageActionSet offered = guard->actionsFor(row);
        const QString id = m.id;
        // The row is found again by its id when a choice runs: the list may have moved meanwhile.
        auto rowNow = [guard, id, row] {
            if (!guard) return -1;
            return id.isEmpty() ? row : guard->model().rowOf(id);
        };
        // Captures by reference because it is used only within this call; the function it returns
        // outlives the call and therefore copies what it needs. A choice that isn't offered gives
        // an empty function, which the sheet leaves out.
        auto run = [&](bool offeredHere, MessageAction action) -> std::function<void()> {
            if (!offeredHere) return {};
            return [guard, rowNow, action] {
                if (guard) guard->runAction(rowNow(), action);
            };
        };
        MobileMessageActions a;
        a.text = m.text;
        a.senderName = guard->rowContent(row).senderName;
        if (a.senderName.isEmpty() && m.isOwn) a.senderName = QStringLiteral("You");
        a.timeText = mobileMessageTimeText(m.timestamp, QDateTime::currentDateTime());
        a.serverId = guard->reactionServerId();
        a.pinned = offered.pinned;
        a.reply = run(offered.reply, MessageAction::reply);
        a.edit = run(offered.edit, MessageAction::edit);
        a.copy = run(offered.copy, MessageAction::copy);
        a.saveFile = run(offered.download, MessageAction::download);
        // The proof of a message needs its id.
        a.info = run(offered.proof && !id.isEmpty(), MessageAction::proof);
        a.pin = run(offered.pin, MessageAction::pin);
        a.remove = run(offered.remove, MessageAction::remove);
        // Separate from `run` because a reaction also needs its key. Left unset, it hides the
        // emoji row.
        if (offered.react) {
            a.react = [guard, rowNow](const QString& key) {
                if (guard) guard->toggleReaction(rowNow(), key);
            };
        }
        showMobileMessageActions(guard, *s, a);
    });
}

}  // namespace tarvex
