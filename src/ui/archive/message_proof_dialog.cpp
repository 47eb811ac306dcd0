/*
 * Shows one message's proof as a card, has its signature checked, and lets the user copy or export
 * the proof file. The constructor builds the fixed parts, draws the first verdict with
 * `showVerdict` and then starts `verify`, which settles `_validity` and has the verdict drawn
 * again. `showVerdict` derives the badge and the buttons from `_validity` and `_proof`, so both
 * must be set before it is called. The card can be closed while the core works or a file dialog is
 * open, so the code that runs afterwards first checks a QPointer to it.
 */
#include "message_proof_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QPixmap>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "bridge/api/network.h"
#include "app/providers/app_state.h"
#include "archive_file_dialogs.h"
#include "archive_rules.h"
#include "archive_text.h"
#include "theme/theme_ink.h"
#include "theme/tarvex_theme.h"
#include "theme/kit_scale.h"
#include "ui/components/wrap_anywhere.h"
#include "ui/components/kit_icon_view.h"
#include "ui/components/tarvex_avatar.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_toast.h"
#include "tarvex/log_area.h"
#include "ui/components/tarvex_ui_scale.h"

namespace tarvex {

namespace {

// Text starting with "[file:" counts as no text, so the preview then shows just the file. Longer
// text is cut to its first 200 UTF-16 units plus three dots: 250 units become 203.
QString previewText(const QString& text) {
    if (text.isEmpty() || text.startsWith(QLatin1String("[file:"))) return {};
    return text.size() > 200 ? text.left(200) + QStringLiteral("...") : text;
}

// The arguments are taken by value because the coroutine goes on after its caller has returned.
// `messageId` is dereferenced without a check, so the caller must make sure that it is set. An
// exception is logged and leaves `proof` empty, and `done` still runs, so the card does not stay
// pending.
QCoro::Task<void> runVerification(QPointer<MessageProofContent> self, MessageProofData data,
                                  std::function<void(std::optional<wire::MessageProofV2>)> done) {
    std::optional<wire::MessageProofV2> proof;
    try {
        auto verifying =
            api::verifyMessageProofV2(data.contextType.toStdString(), data.contextId.toStdString(),
                                      data.peerId.toStdString(), data.messageId->toStdString());
        proof = co_await verifying;
    } catch (const std::exception& e) {
        logs::app.info() << "Message proof check failed: " + QString::fromUtf8(e.what());
    }
    // `done` works on the card through a bare `this`, so it may run only if the card still exists
    // after the wait.
    if (self) done(std::move(proof));
}

constexpr int kThumbnail = 64;
// The card's width where the window allows it.
constexpr int kProofCardWidth = 520;

// A small square picture of the file the message carries (an image, or a video's still), scaled to
// cover; a picture or film mark stands in for one that cannot be read. None for other files or
// a file that is not on this device.
QWidget* thumbnailOf(const std::optional<FileAttachment>& file, QWidget* parent) {
    // An image needs only its file on disk; another kind of file also needs `videoThumb`. A null
    // result tells the caller to add nothing to the layout.
    if (!file || !file->diskPath || (!file->isImage && !file->videoThumb)) return nullptr;
    const int side = KitScale::ipx(kThumbnail);
    const QImage image(*file->diskPath);
    if (image.isNull()) {
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        auto* box = new QWidget(parent);
        box->setObjectName(QStringLiteral("proofThumbnailPlaceholder"));
        box->setFixedSize(side, side);
        auto* centre = new QVBoxLayout(box);
        centre->setContentsMargins(0, 0, 0, 0);
        centre->addWidget(new KitIconView(file->videoThumb ? KitIcon::screenShare : KitIcon::grid,
                                          theme.textSecondary, KitScale::px(24), box),
                          0, Qt::AlignCenter);
        box->setAccessibleName(file->videoThumb ? QStringLiteral("Video") : QStringLiteral("Image"));
        return box;
    }
    // Scaling by expanding makes the shorter side fit exactly, and the overhang is cut equally
    // from both ends. With a side of 64, a 200x100 picture becomes 128x64 and the copy starts at x
    // 32, y 0.
    const QImage scaled = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const QImage cover = scaled.copy((scaled.width() - side) / 2, (scaled.height() - side) / 2, side, side);
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("proofThumbnail"));
    label->setFixedSize(side, side);
    label->setPixmap(QPixmap::fromImage(cover));
    return label;
}

}  // namespace

QSize MessageProofContent::sizeHint() const {
    // The card takes its full width, so the badge, the times, the copy buttons and Close fit.
    const QSize base = QWidget::sizeHint();
    // The minimum is 520 - 48 = 472 before scaling; wider content still wins, and the height is
    // left as the layout gives it.
    return {std::max(base.width(), KitScale::ipx(kProofCardWidth - 2 * 24)), base.height()};
}

MessageProofContent::MessageProofContent(AppState& state, MessageProofData data, QWidget* parent)
    : QWidget(parent), _state(state), _data(std::move(data)) {
    setObjectName(QStringLiteral("messageProof"));
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* header = new QHBoxLayout();
    header->addWidget(archiveText(QStringLiteral("Message Proof"), theme.textPrimary, 15, 600));
    header->addStretch(1);
    _badge = archiveText({}, theme.textSecondary, 10, 600, false, this);
    _badge->setObjectName(QStringLiteral("proofBadge"));
    _badge->setContentsMargins(8, 3, 8, 3);
    header->addWidget(_badge);
    column->addLayout(header);

    // The message as its sender wrote it.
    auto* preview = new QWidget(this);
    preview->setObjectName(QStringLiteral("proofPreview"));
    auto* previewRow = new QHBoxLayout(preview);
    previewRow->setContentsMargins(10, 10, 10, 10);
    TarvexAvatar::Options avatar;
    avatar.peerId = _data.peerId;
    avatar.size = 32;
    avatar.name = _data.senderName;
    previewRow->addWidget(new TarvexAvatar(avatar, preview), 0, Qt::AlignTop);
    auto* previewColumn = new QVBoxLayout();
    auto* nameRow = new QHBoxLayout();
    auto* name = archiveText(_data.senderName, theme.textPrimary, 13, 600);
    // The name and the message text come from the sender. Plain text stops QLabel from detecting
    // markup in them and rendering it.
    name->setTextFormat(Qt::PlainText);
    nameRow->addWidget(name, 1);
    // This short time is in the local zone, while the Timestamp row below gives the same moment in
    // UTC.
    nameRow->addWidget(
        archiveText(QDateTime::fromMSecsSinceEpoch(_data.timestampMs).toString(QStringLiteral("HH:mm")),
                    theme.textMuted, 11));
    previewColumn->addLayout(nameRow);
    if (QWidget* thumbnail = thumbnailOf(_data.fileAttachment, preview)) previewColumn->addWidget(thumbnail);
    // This is the counterpart of `thumbnailOf`: only files that are neither an image nor a video
    // with a still are shown by name. An image that is not on this device gets neither a picture
    // nor a name.
    if (_data.fileAttachment && !_data.fileAttachment->isImage && !_data.fileAttachment->videoThumb)
        previewColumn->addWidget(archiveText(_data.fileAttachment->fileName, theme.textSecondary, 12));
    const QString shown = previewText(_data.text);
    if (!shown.isEmpty()) {
        auto* body = archiveText(shown, theme.textPrimary, 12);
        body->setTextFormat(Qt::PlainText);
        body->setWordWrap(true);
        // Caps the preview at three lines, however the text wraps: a line spacing of 15 gives 47
        // pixels.
        ZoomedMetrics::setMeasuredMaximumHeight(body, body->fontMetrics().lineSpacing() * 3 + 2);
        body->setObjectName(QStringLiteral("proofText"));
        previewColumn->addWidget(body);
    }
    previewRow->addLayout(previewColumn, 1);
    column->addWidget(preview);

    column->addWidget(infoRow(QStringLiteral("Sender Peer ID"), _data.peerId, true, true, false));
    column->addWidget(
        infoRow(QStringLiteral("Timestamp"), proofTimestampText(_data.timestampMs), false, false, false));
    if (_data.messageId)
        column->addWidget(infoRow(QStringLiteral("Message ID"), *_data.messageId, true, true, false));
    if (const auto fingerprint = publicKeyFingerprint(_data.publicKey))
        column->addWidget(infoRow(QStringLiteral("Public Key Fingerprint"), *fingerprint, true, true, false));
    // `isSigned` guarantees that the signature is set before it is dereferenced.
    if (_data.isSigned())
        column->addWidget(infoRow(QStringLiteral("Ed25519 Signature"), *_data.signature, true, true, true));

    _buttons = new QWidget(this);
    auto* buttons = new QHBoxLayout(_buttons);
    buttons->setContentsMargins(0, 6, 0, 0);
    column->addWidget(_buttons);
    // `showVerdict` writes to `_badge` and refills the layout of `_buttons`, so both must exist by
    // now. It has to run before `verify`, which returns without drawing anything for an unsigned
    // message.
    showVerdict();
    verify();
}

// The shown text may be shortened or passed through `wrappableAnywhere`, so the copy button
// captures `value` itself and puts the full, unaltered value on the clipboard.
QWidget* MessageProofContent::infoRow(const QString& title, const QString& value, bool monospace,
                                      bool copyable, bool shortened) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    auto* row = new QWidget(this);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(archiveText(title, theme.textMuted, 10, 600));
    auto* line = new QHBoxLayout();
    // Ids and keys have no spaces: they wrap at any character in a narrow window.
    const QString shownText = shortened ? shortenedValue(value) : value;
    auto* shownValue =
        archiveText(monospace ? wrappableAnywhere(shownText) : shownText, theme.textPrimary, 12);
    shownValue->setTextFormat(Qt::PlainText);
    shownValue->setTextInteractionFlags(Qt::TextSelectableByMouse);
    shownValue->setWordWrap(true);
    shownValue->setObjectName(QStringLiteral("proofValue"));
    shownValue->setAccessibleName(title);
    if (monospace) {
        // Ids and keys have no breaks: set small enough that a peer id fits beside its copy button.
        QFont f = shownValue->font();
        f.setFamily(QStringLiteral("DejaVu Sans Mono"));
        f.setPixelSize(KitScale::ipx(11));
        shownValue->setFont(f);
    }
    line->addWidget(shownValue, 1);
    if (copyable) {
        auto* copy = new TarvexButton(QStringLiteral("Copy"), TarvexButtonVariant::ghost, [this, value] {
            QApplication::clipboard()->setText(value);
            TarvexToast::show(this, QStringLiteral("Copied to clipboard"), TarvexToastType::success);
        });
        copy->setCompact(true);
        copy->setIcon(KitIcon::copy);
        copy->setAccessibleName(QStringLiteral("Copy ") + title);
        line->addWidget(copy, 0, Qt::AlignTop);
    }
    column->addLayout(line);
    return row;
}

// The order of the checks matters. An unsigned message needs no check, and a result already made
// by the core is taken over without asking again; `_proof` then stays empty, so the card offers no
// copy or export. A signed message without an id is invalid at once, because the core is asked by
// id.
void MessageProofContent::verify() {
    if (!_data.isSigned()) return;
    if (_data.precomputedValid) {
        _validity = *_data.precomputedValid ? ProofValidity::valid : ProofValidity::invalid;
        showVerdict();
        return;
    }
    if (!_data.messageId || _data.messageId->isEmpty()) {
        _validity = ProofValidity::invalid;
        showVerdict();
        return;
    }
    // The callback may capture a bare `this`, since `runVerification` calls it only while `self`
    // is still set. The returned task is not kept: a QCoro coroutine runs on after its Task object
    // is gone.
    QPointer<MessageProofContent> self(this);
    runVerification(self, _data, [this](std::optional<wire::MessageProofV2> proof) {
        _proof = std::move(proof);
        // A failed call and a proof that did not verify both end as invalid. In the second case
        // `_proof` is set, so the proof can still be copied and exported beside the INVALID badge.
        _validity = _proof && _proof->verified ? ProofValidity::valid : ProofValidity::invalid;
        showVerdict();
    });
}

// While the check is pending the text is empty, which makes `showVerdict` hide the badge. The
// signature test comes first because an unsigned message never leaves the pending state.
QString MessageProofContent::badgeText() const {
    if (!_data.isSigned()) return QStringLiteral("UNSIGNED");
    switch (_validity) {
        case ProofValidity::valid:
            return QStringLiteral("VERIFIED");
        case ProofValidity::invalid:
            return QStringLiteral("INVALID");
        case ProofValidity::pending:
            break;
    }
    return {};
}

void MessageProofContent::showVerdict() {
    const QString badge = badgeText();
    // The colour is picked by the badge's wording, so a word changed in `badgeText` must be
    // changed here too, or the badge falls back to the secondary text colour.
    const ThemeSlot slot = badge == QLatin1String("VERIFIED")  ? &TarvexTheme::accentText
                           : badge == QLatin1String("INVALID") ? &TarvexTheme::danger
                                                               : &TarvexTheme::textSecondary;
    _badge->setText(badge);
    _badge->setVisible(!badge.isEmpty());
    // The slot is captured rather than a colour, so the style is worked out from whichever theme
    // is handed in. HexArgb keeps the background's alpha, which the plain `name()` drops.
    setThemeStyleSheet(_badge, [slot](const TarvexTheme& t) {
        const QColor color = t.*slot;
        return QStringLiteral("color: %1; background: %2; border-radius: 4px;")
            .arg(color.name(), withAlpha(color, 0.12).name(QColor::HexArgb));
    });

    // The buttons follow the proof record: without one there is nothing to copy or save.
    auto* row = static_cast<QHBoxLayout*>(_buttons->layout());
    // `takeAt` hands over the layout item but not its widget, so each is disposed of separately.
    // The stretch has no widget, hence the check. Items move up as they are taken, so index 0 is
    // right until the row is empty.
    while (auto* item = row->takeAt(0)) {
        if (auto* w = item->widget()) w->deleteLater();
        delete item;
    }
    if (_proof) {
        auto* copy = new TarvexButton(QStringLiteral("Copy Proof"), TarvexButtonVariant::ghost,
                                      [this] { copyProof(); });
        copy->setObjectName(QStringLiteral("copyProof"));
        row->addWidget(copy);
    }
    row->addStretch(1);
    if (_proof) {
        auto* save = new TarvexButton(QStringLiteral("Export Proof"), TarvexButtonVariant::ghost,
                                      [this] { exportProof(); });
        save->setObjectName(QStringLiteral("exportProof"));
        row->addWidget(save);
    }
    // The route is looked up on the click, because the card is built before it is put into its
    // dialog. Outside a dialog route the button does nothing.
    QPointer<MessageProofContent> self(this);
    auto* close = new TarvexButton(QStringLiteral("Close"), TarvexButtonVariant::filled, [self] {
        if (!self) return;
        if (auto* route = TarvexDialogRoute::of(self)) route->close(QVariant());
    });
    close->setObjectName(QStringLiteral("closeProof"));
    row->addWidget(close);
    // This also fires for the calls made in the constructor, before anyone can have connected, so
    // a listener should read the current state once after creating the card.
    emit validityChanged();
}

QString MessageProofContent::proofText() const {
    return _proof ? proofJsonString(_data, *_proof) : QString();
}

// The button exists only while there is a proof; the check covers calls that come from elsewhere.
void MessageProofContent::copyProof() {
    if (!_proof) return;
    QApplication::clipboard()->setText(proofText());
    TarvexToast::show(this, QStringLiteral("Proof copied to clipboard"), TarvexToastType::success);
}

// The text is taken before the file dialog opens, so what is written is the proof as it stood at
// the click. The card may be gone when the dialog returns, so `self` is tested before any member
// is used again. An empty path means no file was chosen and ends the export without a message.
void MessageProofContent::exportProof() {
    if (!_proof) return;
    const QString text = proofText();
    QPointer<MessageProofContent> self(this);
    QString path = ArchiveFileDialogs::save()(this, QStringLiteral("Export message proof"),
                                              proofFileName(_data), QStringLiteral("JSON (*.json)"));
    if (!self || path.isEmpty()) return;
    // A name entered as "proof" is saved as "proof.json".
    if (!path.endsWith(QLatin1String(".json"))) path += QStringLiteral(".json");
    QFile file(path);
    // `write` is tried only after `open` has succeeded, and either failure leaves its reason in
    // `errorString`. Truncating drops the old content, so no tail of a longer earlier file
    // remains.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0) {
        TarvexToast::show(this, QStringLiteral("Export failed: ") + file.errorString(),
                          TarvexToastType::error);
        return;
    }
    TarvexToast::show(this, QStringLiteral("Proof exported"), TarvexToastType::success);
}

// `data` is copied into the builder, but `state` is held by reference and must outlive the dialog.
// The dialog's own title is empty because the card draws its heading beside the badge.
void showMessageProofDialog(QWidget* context, AppState& state, const MessageProofData& data) {
    showTarvexDialog(
        [&state, data](TarvexDialogRoute*) {
            return new TarvexDialog(QString(), new MessageProofContent(state, data));
        },
        context);
}

}  // namespace tarvex

#include "moc_message_proof_dialog.cpp"
