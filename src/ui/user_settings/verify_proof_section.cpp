/*
 * Lets a user paste or import a proof and shows whether its signature holds. verifyPressed() and
 * importPressed() both end in check(), which reads the text with checkProofText(), awaits
 * api::verifyMessageProof() on the claim and passes the outcome to showVerdict() or showError().
 * Those two build a box and hand it to placeResult(), which swaps it for the previous one under
 * the buttons. The widget can be destroyed while a check waits, so check() tests a QPointer before
 * it touches members again.
 */
#include "verify_proof_section.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "app/detached_task.h"
#include "bridge/api/network.h"
#include "settings_controls.h"
#include "settings_io.h"
#include "tarvex/log_area.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/wrap_anywhere.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_toast.h"
#include "ui/components/file_dialogs.h"

namespace tarvex {

namespace {

// A rounded box filled and bordered with one colour at low strength.
class TintedBox : public QWidget {
  public:
    TintedBox(QColor fill, QColor border, double radius, QWidget* parent = nullptr)
        : QWidget(parent), _fill(fill), _border(border), _radius(radius) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(_border, 1));
        p.setBrush(_fill);
        // A 1-pixel pen is centred on the outline, so half a pixel is taken off each side: in a
        // box 100 pixels wide the line runs from 0.5 to 99.5 and is neither blurred nor clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), _radius, _radius);
    }

  private:
    QColor _fill, _border;
    double _radius;
};

// Sets the alpha on a copy and leaves the caller's colour as it was. The given strength replaces
// an alpha already there, it does not multiply it.
QColor withStrength(QColor c, double alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

SettingsText* proofHeading(const QString& text) {
    auto* heading = new SettingsText(text, 10, SettingsInk::secondary, 700, false);
    QFont f = heading->font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    heading->setFont(f);
    return heading;
}

}  // namespace

VerifyProofSection::VerifyProofSection(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("verifyProofSection"));
    const TarvexTheme& theme = TarvexTheme::of(this);
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(8);
    _column->addWidget(
        settingsBody(QStringLiteral("Paste a proof JSON or import a .json file to verify that a "
                                    "message was authentically signed by its sender."),
                     SettingsInk::secondary));
    auto* box = new TintedBox(theme.background, theme.border, theme.radiusMd, this);
    box->setFixedHeight(120);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(8, 6, 8, 6);
    _paste = new QPlainTextEdit(box);
    _paste->setObjectName(QStringLiteral("proofPasteBox"));
    _paste->setFrameShape(QFrame::NoFrame);
    _paste->setFont(TarvexTypography::mono().withSize(11).font());
    _paste->setPlaceholderText(QStringLiteral("{\"version\": 2, \"protocol\": \"tarvex-proof-v2\", ...}"));
    QPalette palette = _paste->palette();
    // The editor paints no ground of its own, so the fill of the TintedBox around it shows
    // through.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, theme.textPrimary);
    palette.setColor(QPalette::PlaceholderText, withStrength(theme.textSecondary, 0.4));
    _paste->setPalette(palette);
    boxLayout->addWidget(_paste);
    _column->addWidget(box);
    _import = new TarvexButton(QStringLiteral("Import file"), TarvexButtonVariant::ghost, [this] {
        startDetached(importPressed(), logs::app(u"Proof import failed: "));
    });
    _import->setObjectName(QStringLiteral("proofImport"));
    _import->setIcon(KitIcon::download);
    _verify =
        new TarvexButton(QStringLiteral("Verify"), TarvexButtonVariant::filled, [this] { verifyPressed(); });
    _verify->setObjectName(QStringLiteral("proofVerify"));
    _verify->setIcon(KitIcon::shieldCheck);
    _column->addWidget(settingsRow({_import, _verify}));
}

// Passes on trimmed text, so a paste of only spaces or line breaks counts as empty: it brings the
// hint and leaves an earlier result in place.
void VerifyProofSection::verifyPressed() {
    const QString text = _paste->toPlainText().trimmed();
    if (text.isEmpty()) {
        TarvexToast::show(this, QStringLiteral("Paste a proof JSON first"), TarvexToastType::info);
        return;
    }
    startDetached(check(text), logs::app(u"Proof check failed: "));
}

// Takes the path from takeNextChosenFile() when that holds one and opens the dialog only
// otherwise; an empty path ends the import with nothing changed. The file's text replaces the
// paste box's content before the check. One byte more than kMaxProofBytes is read, so a file over
// the limit differs in length from one exactly at it.
QCoro::Task<void> VerifyProofSection::importPressed() {
    QString path;
    if (auto chosen = takeNextChosenFile())
        path = *chosen;
    else
        path =
            chooseOpenFile(this, QStringLiteral("Import proof JSON"), QStringLiteral("Proof JSON (*.json)"));
    if (path.isEmpty()) co_return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        TarvexToast::show(this, QStringLiteral("Failed to read file: ") + file.errorString(),
                          TarvexToastType::error);
        co_return;
    }
    // A proof is a few kilobytes; a larger file is not one and is not read whole.
    const QString text = QString::fromUtf8(file.read(kMaxProofBytes + 1));
    _paste->setPlainText(text);
    auto checking = check(text);
    co_await checking;
}

QCoro::Task<void> VerifyProofSection::check(QString text) {
    QPointer<VerifyProofSection> self(this);
    // Each check takes the next number. If check 1 still waits when check 2 starts, _checks is 2,
    // so check 1 on its return finds 1 != 2 and leaves the busy state to check 2.
    const int turn = ++_checks;
    setVerifying(true);
    // The earlier result goes first, so an old verdict is not on view while the new text is being
    // checked.
    placeResult(nullptr);
    const ProofCheck read = checkProofText(text);
    // Text without a readable claim ends here with the reader's own message, and no signature
    // check is started. Nothing has been awaited yet, so `self` needs no test.
    if (!read.claim) {
        setVerifying(false);
        showError(read.error);
        co_return;
    }
    bool valid = false;
    try {
        auto verifying = api::verifyMessageProof(
            read.claim->peerId.toStdString(), read.claim->signatureBase64.toStdString(),
            read.claim->publicKeyBase64.toStdString(), read.claim->canonicalPayload.toStdString());
        valid = co_await verifying;
    } catch (const std::exception& e) {
        if (!self) co_return;
        if (turn == _checks) setVerifying(false);
        showError(QStringLiteral("Verification failed: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    if (!self) co_return;
    if (turn == _checks) setVerifying(false);
    // The claim shown is the one read before the wait, kept in the coroutine frame, so edits made
    // in the paste box meanwhile do not alter it.
    showVerdict({valid, *read.claim});
}

void VerifyProofSection::setVerifying(bool verifying) {
    _verify->setBusy(verifying, QStringLiteral("Verifying..."));
}

// Takes over a box built without a parent: adding it to the column makes this widget its parent
// and so its owner. Null only removes the old box.
void VerifyProofSection::placeResult(QWidget* result) {
    // Hidden at once because deleteLater() destroys the box only when control is back in the event
    // loop; until then it would still take room in the column.
    if (_result) {
        _result->hide();
        _result->deleteLater();
    }
    _result = result;
    if (!result) return;
    result->setObjectName(QStringLiteral("proofResult"));
    _column->addWidget(result);
    result->show();
    // Scrolled into view once laid out.
    QPointer<QWidget> shown(result);
    // The box has no final geometry until the layout has run, hence the zero timer. The box may be
    // gone by then, so the pointer is tested. The walk upwards stops at the nearest scroll area
    // and does nothing when there is none.
    QTimer::singleShot(0, this, [this, shown] {
        if (!shown) return;
        for (QWidget* p = parentWidget(); p; p = p->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(p)) {
                area->ensureWidgetVisible(shown);
                break;
            }
    });
}

void VerifyProofSection::showError(const QString& error) {
    const TarvexTheme& theme = TarvexTheme::of(this);
    auto* box =
        new TintedBox(withStrength(theme.danger, 0.08), withStrength(theme.danger, 0.3), theme.radiusMd);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(8);
    row->addWidget(new SettingsIcon(KitIcon::errorMark, 16, SettingsInk::danger), 0, Qt::AlignTop);
    SettingsText* text = settingsBody(error, SettingsInk::danger);
    text->setObjectName(QStringLiteral("proofError"));
    row->addWidget(text, 1);
    placeResult(box);
}

void VerifyProofSection::showVerdict(const Verdict& v) {
    const TarvexTheme& theme = TarvexTheme::of(this);
    const QColor colour = v.valid ? theme.accent : theme.danger;
    const SettingsInk ink = v.valid ? SettingsInk::accent : SettingsInk::danger;
    auto* box = new TintedBox(withStrength(colour, 0.08), withStrength(colour, 0.3), theme.radiusMd);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);
    auto* verdict = new SettingsText(
        v.valid ? QStringLiteral("VERIFIED") : QStringLiteral("INVALID SIGNATURE"), 12, ink, 700, false);
    verdict->setObjectName(QStringLiteral("proofVerdict"));
    QFont f = verdict->font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    verdict->setFont(f);
    auto* head = settingsRow(
        {new SettingsIcon(v.valid ? KitIcon::shieldCheck : KitIcon::errorMark, 16, ink), verdict});
    column->addWidget(head);
    if (!v.claim.text.isEmpty()) {
        column->addWidget(proofHeading(QStringLiteral("MESSAGE")));
        auto* message = new TintedBox(withStrength(theme.surface, 0.5), Qt::transparent, theme.radiusSm);
        auto* inner = new QVBoxLayout(message);
        inner->setContentsMargins(8, 8, 8, 8);
        auto* text = new SettingsText(proofShownText(v.claim.text), 13, SettingsInk::primary);
        text->setObjectName(QStringLiteral("proofMessage"));
        // Caps the message at four lines plus 2 pixels: with a line spacing of 17 that is 17 * 4 +
        // 2 = 70, so a long text cannot push the sender far down.
        text->setMaximumHeight(QFontMetrics(text->font()).lineSpacing() * 4 + 2);
        inner->addWidget(text);
        column->addWidget(message);
    }
    column->addWidget(proofHeading(QStringLiteral("SENDER")));
    // A peer id has no spaces: it wraps at any character, so a long one never widens the page.
    auto* sender = new QLabel(wrappableAnywhere(v.claim.peerId));
    sender->setObjectName(QStringLiteral("proofSender"));
    sender->setWordWrap(true);
    sender->setFont(TarvexTypography::mono().withSize(12).font());
    sender->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette palette = sender->palette();
    palette.setColor(QPalette::WindowText, theme.textPrimary);
    sender->setPalette(palette);
    column->addWidget(sender);
    const QString label = proofContextLabel(v.claim.contextType);
    const QString time = proofTimeText(v.claim.timestampMs);
    // Either fact may be empty; the row is made only when at least one is there, so no empty row
    // adds spacing.
    if (!label.isEmpty() || !time.isEmpty()) {
        std::vector<QWidget*> parts;
        if (!label.isEmpty()) parts.push_back(settingsCaption(label, 12));
        if (!time.isEmpty()) parts.push_back(settingsCaption(time, 12));
        auto* facts = settingsRow(parts, 12);
        facts->setObjectName(QStringLiteral("proofFacts"));
        column->addWidget(facts);
    }
    placeResult(box);
}

}  // namespace tarvex

#include "moc_verify_proof_section.cpp"
