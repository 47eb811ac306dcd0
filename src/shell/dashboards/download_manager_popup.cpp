/*
 * Shows transfers in a panel that floats over the window, and a small dot on a button while some
 * are running. The popup widget itself covers the whole overlay, so that presses beside the panel
 * reach it and close it. Shares and download entries come from two state holders; a change in
 * either makes the popup build its content anew and the dot count again. Building works out the
 * panel's height first and places the panel after, since the place depends on the height.
 */
#include "shell/dashboards/download_manager_popup.h"

#include <QCursor>
#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QThreadPool>
#include <QUrl>
#include <QVBoxLayout>

#include "app/providers/app_state.h"
#include "ui/common/frame/dialog_parts.h"
#include "shell/dashboards/share_card.h"
#include "shell/dashboards/share_dashboard.h"
#include "theme/tarvex_theme.h"
#include "ui/components/bounded_image.h"
#include "ui/components/discard_later.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/routes/screen_registry.h"
#include "ui/components/tarvex_ui_scale.h"

namespace tarvex {

namespace {

// Keeps the shares whose origin is missing or empty. activeTransferCount applies the same origin
// test, so the list and the dot leave out the same shares; the count also demands the status
// "downloading", whereas a failed share in this list gets a red ring.
std::vector<ShareItemState> listedShares(AppState& state) {
    std::vector<ShareItemState> out;
    for (const auto& s : downloadingShares(state.shareTabProvider().state().items)) {
        if (!s.origin || s.origin->isEmpty()) out.push_back(s);
    }
    return out;
}

// A progress ring with its percentage, red for a failed share.
class ShareRing : public QWidget {
  public:
    // The clamp keeps a value outside 0 to 1 from drawing more than one full turn or printing more
    // than 100%.
    ShareRing(double progress, bool failed) : _progress(std::clamp(progress, 0.0, 1.0)), _failed(failed) {
        setFixedSize(40, 40);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const TarvexTheme& theme = TarvexTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A 32 px circle in the 40 px widget leaves 4 px on each side, room for the half of the
        // 2.5 px pen that falls outside the circle's line.
        const QRectF ring(4, 4, 32, 32);
        p.setPen(QPen(theme.border, 2.5));
        p.drawEllipse(ring);
        p.setPen(QPen(_failed ? theme.danger : theme.accent, 2.5, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock.
        // Starting at 90 * 16 is the top, and a negative span runs clockwise: a progress of 0.25
        // gives -1440, a quarter turn that ends at three o'clock.
        p.drawArc(ring, 90 * 16, -int(_progress * 360 * 16));
        QFont font = p.font();
        font.setPixelSize(8);
        font.setWeight(QFont::DemiBold);
        p.setFont(font);
        p.setPen(theme.textSecondary);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("%1%").arg(std::lround(_progress * 100)));
    }

  private:
    double _progress;
    bool _failed;
};

// Builds one row: the lead widget on the left, the title over an optional detail line on the
// right. The lead and the labels become the row's children through the layout; the row itself is
// returned without a parent and belongs to whoever adds it to a layout.
QWidget* tile(QWidget* lead, const QString& title, const QString& detail, const QColor& detailColor,
              const QString& name) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    auto* row = new QWidget;
    row->setObjectName(name);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(8);
    layout->addWidget(lead);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    QLabel* titleLabel = textLabel(title, 12, theme.textPrimary, 500);
    // With an ignored width policy a long file name does not set the row's minimum width. The
    // label takes the room the row has instead of widening the list past the panel.
    titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(titleLabel);
    if (!detail.isEmpty()) {
        QLabel* detailLabel = textLabel(detail, 10, detailColor);
        detailLabel->setObjectName(QStringLiteral("detail"));
        detailLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        column->addWidget(detailLabel);
    }
    layout->addLayout(column, 1);
    return row;
}

// Returns at once with a glyph in a 40 px square. For an image or video with a path, a pool thread
// then reads a small picture that takes the glyph's place.
QWidget* thumbnailOf(const DownloadManagerEntry& entry) {
    constexpr int kSide = 40;
    auto* box = new QLabel;
    box->setObjectName(QStringLiteral("thumbnail"));
    box->setFixedSize(kSide, kSide);
    box->setAlignment(Qt::AlignCenter);
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    // Video is tested first, so an entry with both flags set gets the play glyph.
    box->setText(entry.isVideo   ? QStringLiteral("\u25b6")
                 : entry.isImage ? QStringLiteral("\u25a3")
                                 : QStringLiteral("\u25a4"));
    box->setAutoFillBackground(true);
    QPalette p = box->palette();
    p.setColor(QPalette::Window, theme.surfaceAlt);
    p.setColor(QPalette::WindowText, theme.textSecondary);
    box->setPalette(p);
    if ((entry.isImage || entry.isVideo) && entry.path) {
        // Read off the interface thread, through the bounded reader; the glyph stays until then,
        // and for good when the file is no picture or too large to decode.
        QPointer<QLabel> shown(box);
        // The task runs after this function has returned, so it takes its own copy of the path and
        // never refers to the entry.
        const QString path = *entry.path;
        QThreadPool::globalInstance()->start([shown, path] {
            const QImage image = readBoundedThumbnail(path, kSide);
            if (image.isNull()) return;
            // Widgets and pixmaps belong to the interface thread, so the worker hands over only a
            // QImage. The queued call targets the application object because the label may be
            // deleted at any moment.
            QMetaObject::invokeMethod(
                qApp,
                [shown, image] {
                    // rebuild() discards the rows whenever a holder changes, so the label may be
                    // gone by the time the picture arrives.
                    if (!shown) return;
                    shown->setText(QString());
                    shown->setAutoFillBackground(false);
                    shown->setPixmap(QPixmap::fromImage(image));
                },
                Qt::QueuedConnection);
        });
    }
    return box;
}

// The active count's dot on a button, repainted when the holders change.
class ActivityDot : public QWidget {
  public:
    // The dot is a child of the button and lets mouse events through, so a press on it still
    // reaches the button. It watches the button's resizes to stay in the corner.
    ActivityDot(QWidget* button, AppState& state) : QWidget(button), _state(state) {
        setObjectName(QStringLiteral("downloadActivityDot"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(7, 7);
        button->installEventFilter(this);
        const auto refresh = [this] { setVisible(activeTransferCount(_state) > 0); };
        connect(&state.shareTabProvider(), &StateHolder::changed, this, refresh);
        connect(&state.downloadManagerStateProvider(), &StateHolder::changed, this, refresh);
        place();
        // The signals report only later changes, so the first state is read by hand.
        refresh();
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) place();
        // False lets the button handle its own events as before.
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(TarvexTheme::of(this).accent);
        p.drawEllipse(rect());
    }

  private:
    // On a button 32 px wide the left edge is 32 - 7 - 2 = 23, which leaves 2 px free on the
    // right, as at the top.
    void place() { move(parentWidget()->width() - width() - 2, 2); }
    AppState& _state;
};

}  // namespace

// With one rebalance active and three shares, of which one has failed and one has an origin, the
// count is 2.
int activeTransferCount(AppState& state) {
    return state.downloadManagerStateProvider().activeRebalances() +
           int(std::count_if(state.shareTabProvider().state().items.begin(),
                             state.shareTabProvider().state().items.end(), [](const ShareItemState& s) {
                                 return s.status == QLatin1String("downloading") &&
                                        (!s.origin || s.origin->isEmpty());
                             }));
}

// A null button is accepted and does nothing. Otherwise the button owns the dot and deletes it
// with itself.
void attachDownloadActivityDot(QWidget* button, AppState& state) {
    if (button) new ActivityDot(button, state);
}

// The anchor's y is where the panel ends and its x where it starts, unless that runs past the
// right margin. In a 1000 x 700 window, anchor (800, 650) and height 300: 800 + 340 exceeds 992,
// so left becomes 652; the bottom gap is 50, so the top is 700 - 50 - 300 = 350.
QRect DownloadManagerPopup::placement(QSize window, QPoint anchor, int panelHeight) {
    int left = std::max(8, anchor.x());
    if (left + kWidth > window.width() - 8) left = window.width() - kWidth - 8;
    const int bottomGap = std::max(8, window.height() - anchor.y());
    const int height = std::min(kMaxHeight, panelHeight);
    // A panel that would start above the window starts 8 px below its top instead.
    return QRect(left, std::max(8, window.height() - bottomGap - height), kWidth, height);
}

DownloadManagerPopup::DownloadManagerPopup(AppState& state, QWidget* overlay, QPoint anchor)
    : QWidget(overlay), _state(state), _anchor(anchor) {
    setObjectName(QStringLiteral("downloadManagerPopup"));
    setGeometry(overlay->rect());
    overlay->installEventFilter(this);
    _panel = new QWidget(this);
    _panel->setObjectName(QStringLiteral("downloadsPanel"));
    _panel->setAutoFillBackground(true);
    // Passing this as the context ends the connection when the popup is destroyed, so a later
    // change cannot call rebuild() on a dead object.
    connect(&_state.shareTabProvider(), &StateHolder::changed, this, [this] { rebuild(); });
    connect(&_state.downloadManagerStateProvider(), &StateHolder::changed, this, [this] { rebuild(); });
    rebuild();
}

// Replaces the panel's whole content from the two holders' current state, once in the constructor
// and then at each change. The theme is read again too, so the panel takes on new colours at its
// next rebuild.
void DownloadManagerPopup::rebuild() {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    QPalette palette = _panel->palette();
    palette.setColor(QPalette::Window, withAlpha(theme.surface, 0.96));
    _panel->setPalette(palette);
    // A widget keeps the layout it has and refuses a second one, so the old layout goes first.
    // Deleting a layout leaves its widgets alive; discardChildren deals with those.
    delete _panel->layout();
    discardChildren(_panel);
    auto* column = new QVBoxLayout(_panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    const auto shares = listedShares(_state);
    const auto entries = downloadManagerEntries(_state.downloadManagerStateProvider().state());
    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 10, 8, 4);
    header->addWidget(textLabel(QStringLiteral("Downloads"), 13, theme.textPrimary, 600));
    header->addStretch(1);
    if (!shares.empty() || !entries.empty()) {
        QLabel* clearText = textLabel(QStringLiteral("Clear"), 11, theme.textSecondary);
        clearText->setContentsMargins(8, 2, 8, 2);
        TarvexPressable::Options options;
        options.cornerRadius = theme.radiusSm;
        AppState* app = &_state;
        options.onTap = [app] { app->downloadManagerStateProvider().clearAll(); };
        auto* clear = new TarvexPressable(clearText, options);
        clear->setObjectName(QStringLiteral("downloadsClear"));
        clear->setAccessibleName(QStringLiteral("Clear"));
        header->addWidget(clear);
    }
    column->addLayout(header);
    auto* divider = new QWidget;
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette d = divider->palette();
    d.setColor(QPalette::Window, theme.border);
    divider->setPalette(d);
    column->addWidget(divider);

    // The height is added up by hand: the header's margins of 10 and 4, 20 for its line and 1 for
    // the divider, 35 in all.
    int height = 10 + 20 + 4 + 1;
    if (shares.empty() && entries.empty()) {
        auto* empty = new QWidget;
        auto* e = new QVBoxLayout(empty);
        e->setContentsMargins(16, 36, 16, 36);
        QLabel* a = textLabel(QStringLiteral("Nothing here yet"), 12, withAlpha(theme.textSecondary, 0.7));
        a->setAlignment(Qt::AlignCenter);
        QLabel* b = textLabel(QStringLiteral("Downloaded files and shard activity show up here."), 10,
                              withAlpha(theme.textSecondary, 0.5));
        b->setAlignment(Qt::AlignCenter);
        e->addWidget(a);
        e->addWidget(b);
        column->addWidget(empty);
        // The two margins of 36 px and 40 px for the two lines bring the empty panel to 147 px.
        height += 36 + 36 + 40;
    } else {
        auto* list = new QWidget;
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 4, 0, 4);
        rows->setSpacing(0);
        for (const auto& s : shares) {
            const bool failed = s.status == QLatin1String("failed");
            const QString detail =
                failed ? s.error.value_or(QStringLiteral("Failed"))
                       : QStringLiteral("%1/%2 chunks  \u00b7  ").arg(s.chunksHave).arg(s.chunksTotal) +
                             ShareCard::formatSize(s.bytesPerSec) + QStringLiteral("/s");
            rows->addWidget(tile(new ShareRing(s.progress(), failed), s.fileName, detail,
                                 failed ? theme.danger : theme.textSecondary,
                                 QStringLiteral("shareTile:") + s.rootHash));
        }
        for (const auto& entry : entries) {
            // A rebalance has no file behind it, so its tile is not pressable, unlike a saved
            // file's.
            if (entry.type == DownloadEntryType::rebalance) {
                auto* icon = new QLabel(QStringLiteral("\u21c4"));
                icon->setFixedSize(40, 40);
                icon->setAlignment(Qt::AlignCenter);
                const bool done = entry.status == DownloadEntryStatus::complete;
                rows->addWidget(tile(icon, entry.title, entry.detail.value_or(QString()),
                                     done ? theme.success : theme.textSecondary,
                                     QStringLiteral("rebalanceTile")));
            } else {
                QWidget* row = tile(thumbnailOf(entry), entry.title, entry.path.value_or(QString()),
                                    withAlpha(theme.textSecondary, 0.7), QStringLiteral("savedFileTile"));
                TarvexPressable::Options options;
                options.cornerRadius = theme.radiusSm;
                const QString path = entry.path.value_or(QString());
                options.onTap = [path] {
                    // A tap opens the folder that holds the file, not the file itself: for
                    // /home/u/a.zip it opens /home/u. Without a path the tap does nothing.
                    if (!path.isEmpty())
                        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
                };
                auto* pressable = new TarvexPressable(row, options);
                pressable->setObjectName(QStringLiteral("savedFile:") + entry.title);
                rows->addWidget(pressable);
            }
        }
        auto* scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        // The list takes the viewport's width; the labels ask for no width of their own and depend
        // on this.
        scroll->setWidgetResizable(true);
        scroll->setWidget(list);
        column->addWidget(scroll, 1);
        // A row counts 57 px and the list's margins 8. Three rows give 35 + 8 + 171 = 214 px;
        // seven would give 442, so the panel stops at kMaxHeight and the rest scrolls.
        height += 8 + int(shares.size() + entries.size()) * 57;
    }
    // This must come before place(), which reads the panel's height to find its top edge.
    ZoomedMetrics::setFixedHeight(_panel, std::min(kMaxHeight, height));
    showRebuilt(_panel);
    place();
}

void DownloadManagerPopup::place() {
    _panel->setGeometry(placement(size(), _anchor, _panel->height()));
    _panel->raise();
}

bool DownloadManagerPopup::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize) {
        // The popup takes the overlay's new size first, because place() measures against the
        // popup's own size.
        setGeometry(parentWidget()->rect());
        place();
    }
    return false;
}

void DownloadManagerPopup::mousePressEvent(QMouseEvent* event) {
    // A press inside the panel that no child accepts also travels up to here, so the position
    // decides whether to close.
    if (!_panel->geometry().contains(event->position().toPoint())) dismiss();
}

// Called from the popup's own mouse handler, so the object may not be deleted on the spot. It
// disappears at once and is deleted when control is back in the event loop.
void DownloadManagerPopup::dismiss() {
    hide();
    deleteLater();
}

// The window owns the popup. The returned pointer dangles once the popup has been dismissed, so a
// caller that keeps it needs a QPointer.
DownloadManagerPopup* showDownloadManagerPopup(QWidget* context, AppState& state, QPoint anchor) {
    // Over the whole window, so that its layer takes every tap outside the panel.
    QWidget* overlay = context->window();
    auto* popup = new DownloadManagerPopup(state, overlay, anchor);
    popup->show();
    popup->raise();
    return popup;
}

void registerShareScreens(ScreenRegistry& registry) {
    registry.add(RouteKind::shareDashboard, [](const ScreenRoute&, ScreenContext& context) -> QWidget* {
        return new ShareDashboard(context.state);
    });
    registry.addOpener(RouteKind::downloads, [](const ScreenRoute& route, ScreenContext& context,
                                                QWidget* over) {
        // Above the button that was tapped: its global position came with the route, else the pointer.
        const QPoint global = route.anchor ? *route.anchor : QCursor::pos();
        // placement() puts the panel's bottom at the anchor's y, so taking 8 off leaves a gap of 8
        // px above the tapped point.
        showDownloadManagerPopup(over, context.state, over->window()->mapFromGlobal(global) - QPoint(0, 8));
    });
}

}  // namespace tarvex

#include "moc_download_manager_popup.cpp"
