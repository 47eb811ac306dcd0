/*
 * Turns one share record into a card whose body depends on the record's status: downloading,
 * completed or failed. The constructor does all the layout, and its buttons pass requests to the
 * share API or the share tab provider without changing the card. A new state therefore becomes
 * visible through a new card built from a new record. Since a request may finish after its card
 * has been replaced, the detached work gets copies of the root hash and link and, where needed, a
 * pointer to the app state.
 */
#include "shell/dashboards/share_card.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

#include "bridge/api/share.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "ui/common/frame/dialog_parts.h"
#include "theme/tarvex_theme.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_card.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_toast.h"
#include "ui/chat/text/link_card_rules.h"
#include "ui/components/tarvex_toggle.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

// A middle dot with two spaces on each side. It is joined to QStrings, which read a char array as
// UTF-8.
constexpr char kShareDot[] = "  \u00b7  ";

// A thin bar filled to the share's progress.
class ShareProgressBar : public QWidget {
  public:
    // Clamped so that the fill cannot run past the bar or get a negative width: 1.3 is kept as 1.0
    // and -0.2 as 0.0.
    explicit ShareProgressBar(double fraction) : _fraction(std::clamp(fraction, 0.0, 1.0)) {
        setObjectName(QStringLiteral("shareProgress"));
        setFixedHeight(4);
    }
    double fraction() const { return _fraction; }

  protected:
    // The track is painted first over the full width and the fill on top of it. At a width of 200
    // and a fraction of 0.25 the fill is 50 pixels wide. The corner radius of 2 is half the fixed
    // height, which gives round ends.
    void paintEvent(QPaintEvent*) override {
        const TarvexTheme& theme = TarvexTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(theme.textSecondary, 0.2));
        p.drawRoundedRect(rect(), 2, 2);
        p.setBrush(theme.accent);
        p.drawRoundedRect(QRectF(0, 0, width() * _fraction, height()), 2, 2);
    }

  private:
    double _fraction;
};

TarvexButton* button(const QString& label, TarvexButtonVariant variant, const QString& name,
                     std::function<void()> press) {
    auto* b = new TarvexButton(label, variant, std::move(press));
    b->setObjectName(name);
    return b;
}

// Starts a failed download again. The core then lists it as downloading, but its progress events
// leave a record's status as it is, so the list is asked for: its answer turns the card back.
QCoro::Task<void> retryDownload(AppState* app, QString root, QString link) {
    // The parameters are taken by value because the coroutine outlives the click that started it.
    // With no download folder chosen, the start call gets an empty string.
    const QString folder = app->shareDownloadPathProvider().valueOr(QString());
    auto starting =
        api::shareStartDownload(root.toStdString(), folder.toStdString(), link.toStdString(), false);
    // The list is reloaded after the start has been answered, so that it can show the new status.
    // If the start throws, the reload is skipped and the exception goes on to the caller's
    // detached task.
    co_await starting;
    auto reloading = app->shareTabProvider().loadAll();
    co_await reloading;
}

}  // namespace

QString ShareCard::formatSize(qint64 n) {
    return shareSizeText(n);
}

// Exactly 1 takes the singular, so 0 takes the plural. Both nouns are read as Latin-1.
QString ShareCard::countText(int count, const char* one, const char* many) {
    return QString::number(count) + u' ' + QString::fromLatin1(count == 1 ? one : many);
}

// With 3 of 10 chunks, one seeder and no leechers this reads "3/10 chunks  ·  1 seed  ·  0 peers
// ·  ". The closing dot is wanted, because the card puts the speed right after it in a label of
// its own.
QString shareDownloadLine(const ShareItemState& item) {
    return QStringLiteral("%1/%2 chunks").arg(item.chunksHave).arg(item.chunksTotal) + kShareDot +
           ShareCard::countText(item.seeders, "seed", "seeds") + kShareDot +
           ShareCard::countText(item.leechers, "peer", "peers") + kShareDot;
}

// Nothing follows this line in its row, so it ends without a dot, for example "2 seeds  ·  1 peer"
// after the uploaded amount.
QString shareSeedingLine(const ShareItemState& item) {
    return ShareCard::formatSize(item.bytesUploaded) + QStringLiteral(" uploaded") + kShareDot +
           ShareCard::countText(item.seeders, "seed", "seeds") + kShareDot +
           ShareCard::countText(item.leechers, "peer", "peers");
}

// The record is moved into _item, so the body must read _item and not the emptied parameter. A
// status other than the three handled below leaves a card with just the name and size.
ShareCard::ShareCard(AppState& state, ShareItemState item, QWidget* parent)
    : QWidget(parent), _state(state), _item(std::move(item)) {
    setObjectName(QStringLiteral("shareCard:") + _item.rootHash);
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    const bool failed = _item.status == QLatin1String("failed");
    QLabel* name = textLabel(_item.fileName, 14, failed ? theme.danger : theme.textPrimary, 600);
    name->setObjectName(QStringLiteral("shareName"));
    name->setMinimumWidth(40);
    // The Ignored policy keeps a long file name from widening the card: the label takes the room
    // the size text leaves, down to 40 pixels.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(name, 1);
    header->addWidget(textLabel(formatSize(_item.totalSize), 12, theme.textSecondary));
    column->addLayout(header);

    // Copied for the callbacks below, so that they need nothing from the card.
    const QString root = _item.rootHash;
    if (_item.status == QLatin1String("downloading")) {
        column->addWidget(new ShareProgressBar(_item.progress()));
        auto* row = new QHBoxLayout;
        QLabel* line = textLabel(shareDownloadLine(_item), 12, theme.textSecondary);
        line->setObjectName(QStringLiteral("shareLine"));
        row->addWidget(line);
        row->addWidget(textLabel(formatSize(_item.bytesPerSec) + QStringLiteral("/s"), 12, theme.accentText));
        row->addStretch(1);
        row->addWidget(button(
            QStringLiteral("Cancel"), TarvexButtonVariant::ghost, QStringLiteral("shareCancel"), [root] {
                startDetached(api::shareCancel(root.toStdString()), logs::share(u"cancel failed: "));
            }));
        column->addLayout(row);
    } else if (_item.status == QLatin1String("completed")) {
        QLabel* line = textLabel(shareSeedingLine(_item), 12, theme.textSecondary);
        line->setObjectName(QStringLiteral("shareLine"));
        column->addWidget(line);
        auto* row = new QHBoxLayout;
        const QString link = _item.link;
        QPointer<ShareCard> self(this);
        row->addWidget(button(QStringLiteral("Copy Link"), TarvexButtonVariant::ghost,
                              QStringLiteral("shareCopyLink"), [self, link] {
                                  // The link is copied first and does not depend on the card; just
                                  // the toast needs it to be alive.
                                  QApplication::clipboard()->setText(link);
                                  if (self)
                                      TarvexToast::show(self, QStringLiteral("Link copied"),
                                                        TarvexToastType::success);
                              }));
        if (_item.diskPath && !_item.diskPath->isEmpty()) {
            // For /data/media/a.zip this is /data/media: the button opens the folder, not the
            // file.
            const QString folder = QFileInfo(*_item.diskPath).absolutePath();
            row->addWidget(button(QStringLiteral("Show"), TarvexButtonVariant::ghost,
                                  QStringLiteral("shareShow"),
                                  [folder] { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); }));
        }
        // Capturing this is fine here because the button sits inside the card and is destroyed
        // with it.
        row->addWidget(button(QStringLiteral("Remove"), TarvexButtonVariant::danger,
                              QStringLiteral("shareRemove"), [this] { confirmRemove(); }));
        row->addStretch(1);
        row->addWidget(textLabel(QStringLiteral("Seeding"), 12, theme.textSecondary));
        // The toggle starts from the record's flag and sends the value it was switched to, not a
        // request to flip.
        auto* toggle = new TarvexToggle(_item.seeding, [root](bool on) {
            startDetached(api::shareSetSeeding(root.toStdString(), on), logs::share(u"setSeeding failed: "));
        });
        toggle->setObjectName(QStringLiteral("shareSeeding"));
        row->addWidget(toggle);
        column->addLayout(row);
    } else if (failed) {
        // The fallback text stands in for an absent error.
        QLabel* error = dialogLine(_item.error.value_or(QStringLiteral("Unknown error")), 12, theme.danger);
        error->setObjectName(QStringLiteral("shareError"));
        column->addWidget(error);
        auto* row = new QHBoxLayout;
        // A retry needs the link to start the download again, so a failed record without one
        // offers just Remove.
        if (!_item.link.isEmpty()) {
            // The link carries the key, so the download goes on from the chunks already here.
            const QString link = _item.link;
            // The retry ends by reloading the list, which can replace this card while the
            // coroutine is running. It is therefore given the app state and not this.
            AppState* app = &_state;
            row->addWidget(button(QStringLiteral("Retry"), TarvexButtonVariant::ghost,
                                  QStringLiteral("shareRetry"), [app, root, link] {
                                      startDetached(retryDownload(app, root, link),
                                                    logs::share(u"retry failed: "));
                                  }));
        }
        row->addWidget(button(QStringLiteral("Remove"), TarvexButtonVariant::danger,
                              QStringLiteral("shareRemove"), [this] { confirmRemove(); }));
        row->addStretch(1);
        column->addLayout(row);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new TarvexCard(content));
}

// Asks before removing. The dialog's callbacks work on copies of the hash and the app pointer, so
// they do not read the card, which may be replaced while the dialog is open.
void ShareCard::confirmRemove() {
    const QString root = _item.rootHash;
    const QString fileName = _item.fileName;
    AppState* app = &_state;
    showTarvexDialog(
        [root, fileName, app](TarvexDialogRoute* route) {
            // The route can be gone by the time a button's callback gets to it, so both buttons
            // test this before closing.
            QPointer<TarvexDialogRoute> guard(route);
            const TarvexTheme& theme = TarvexTheme::applicationTheme();
            QList<QWidget*> actions;
            actions << new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->close(QVariant());
            });
            auto* remove =
                new TarvexButton(QStringLiteral("Remove"), TarvexButtonVariant::danger, [guard, root, app] {
                    // The request is started first, then the record is dropped from the local list
                    // without waiting for the answer; a failure is just logged. Dropping the
                    // record can rebuild the dashboard, so the route is tested again after it.
                    startDetached(api::shareRemove(root.toStdString()), logs::share(u"remove failed: "));
                    app->shareTabProvider().removeShare(root);
                    if (guard) guard->close(QVariant(true));
                });
            remove->setObjectName(QStringLiteral("confirmShareRemove"));
            actions << remove;
            return new TarvexDialog(QStringLiteral("Remove Share"),
                                    dialogColumn({dialogLine(QStringLiteral("Remove \"") + fileName +
                                                                 QStringLiteral("\" from your shares?"),
                                                             13, theme.textPrimary)}),
                                    actions);
        },
        this);
}

}  // namespace tarvex

#include "moc_share_card.cpp"
