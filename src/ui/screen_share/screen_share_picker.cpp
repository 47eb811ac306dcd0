/*
 * Lets the user choose a screen or window to share and hands the choice to onDone as one record,
 * or nothing on cancel. The constructor draws the controls with a spinner and starts load(), which
 * fills _sources once; after that a timer runs tick() to merge fresh lists into the same vector.
 * Choices live in plain fields, and the widgets are throwaway: most setters change a field and
 * call rebuild(), while new sources redraw just the grid. Both coroutines may resume after the
 * picker is gone, so they check a QPointer before touching members. showScreenShareDialog wraps
 * the picker in a dialog and forwards its result.
 */
#include "screen_share_picker.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include "ui/components/bounded_image.h"
#include "binding/desktop_capturer_native.h"
#include "app/models/screen_displays.h"
#include "app/detached_task.h"
#include "app/services/report_sink.h"
#include "share_text.h"
#include "theme/tarvex_theme.h"
#include "ui/components/kit_icon.h"
#include "ui/components/selector_pill.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_spinner.h"
#include "ui/components/tarvex_toggle.h"
#include "tarvex/log_area.h"

namespace tarvex {

using media::DesktopCapturerSourcePtr;
using media::DesktopSourceType;

// Both functions go to the one shared capturer instance, so the lister holds no state of its own
// and can be copied or moved freely.
ScreenSourceLister ScreenSourceLister::engine() {
    ScreenSourceLister lister;
    lister.list = [] { return media::DesktopCapturerNative::instance().getSources(); };
    // This lambda is itself a coroutine, and a coroutine lambda reaches its captures through the
    // closure object. That object lives in the picker's _lister and may be destroyed while the
    // call is suspended, so keep the capture list empty and fetch what is needed inside the body.
    lister.refresh = []() -> QCoro::Task<QList<DesktopCapturerSourcePtr>> {
        auto& capturer = media::DesktopCapturerNative::instance();
        // A failed update is swallowed and the capturer's present table is returned instead, so
        // the caller sees a normal result and keeps its grid.
        try {
            co_await capturer.updateSources();
        } catch (...) {
        }
        co_return capturer.sources();
    };
    return lister;
}

namespace {

// A source's thumbnail (or a desktop glyph) with its name under it.
class SourceTile : public QWidget {
  public:
    SourceTile(DesktopCapturerSourcePtr source, bool selected, int width, std::function<void()> onTap,
               QWidget* parent)
        : QWidget(parent), _source(std::move(source)), _selected(selected), _onTap(std::move(onTap)) {
        // The picture takes a 16:10 area and the name the 22 pixels below it. A width of 160 gives
        // 100 + 22 = 122 high; 245 gives 153 + 22 = 175, as the fraction is cut off.
        setFixedSize(width, int(width / 1.6) + 22);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(_source->name());
        setObjectName(_source->id());
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const TarvexTheme& theme = TarvexTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Inset by one pixel on each side so that the two-pixel outline of a selected tile,
        // centred on this edge, is not cut off by the widget's border.
        const QRectF box(1, 1, width() - 2, int((width()) / 1.6) - 2);
        QPainterPath path;
        path.addRoundedRect(box, theme.radiusSm, theme.radiusSm);
        p.fillPath(path, theme.surfaceAlt);
        // Decoding is done only when the thumbnail bytes differ from those last decoded, so
        // ordinary repaints reuse _thumb. Absent or empty bytes give a null image, which selects
        // the glyph below. The cache lasts as long as the tile, and a grid rebuild makes new
        // tiles.
        if (_thumbBytes != _source->thumbnail()) {
            _thumbBytes = _source->thumbnail();
            _thumb = _thumbBytes && !_thumbBytes->isEmpty() ? readBoundedImage(*_thumbBytes) : QImage();
        }
        const QImage& thumb = _thumb;
        p.save();
        p.setClipPath(path);
        if (!thumb.isNull()) {
            // Scales to cover the box rather than fit in it, and the clip path trims what sticks
            // out. For a 158 x 98 box, a 1920 x 1080 thumbnail becomes about 174 x 98 and loses
            // some 8 pixels on the left and right.
            const QSizeF scaled = QSizeF(thumb.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
            p.drawImage(QRectF(box.center().x() - scaled.width() / 2, box.center().y() - scaled.height() / 2,
                               scaled.width(), scaled.height()),
                        thumb);
        } else {
            const double s = std::min(box.width(), box.height()) * 0.4;
            paintKitIcon(p, KitIcon::monitor,
                         QRectF(box.center().x() - s / 2, box.center().y() - s / 2, s, s),
                         theme.textSecondary);
        }
        // Ends the clipping before the outline and the name are drawn; with the clip still set,
        // the outer half of the outline and the whole name would vanish.
        p.restore();
        p.setPen(QPen(_selected ? theme.accent : theme.border, _selected ? 2 : 1));
        p.drawPath(path);
        QFont font = p.font();
        font.setPixelSize(12);
        p.setFont(font);
        p.setPen(theme.textPrimary);
        const QRect nameBox(0, int(box.bottom()) + 4, width(), 16);
        p.drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(font).elidedText(_source->name(), Qt::ElideRight, width()));
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // The release must still be inside the tile, so dragging off before letting go cancels the
        // click. _onTap ends in a rebuild that discards this very tile, so nothing here may follow
        // the call that relies on the tile staying in the grid.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && _onTap) _onTap();
    }
    void keyPressEvent(QKeyEvent* e) override {
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) && _onTap)
            _onTap();
        else
            QWidget::keyPressEvent(e);
    }

  private:
    DesktopCapturerSourcePtr _source;
    std::optional<QByteArray> _thumbBytes;
    QImage _thumb;
    bool _selected;
    std::function<void()> _onTap;
};

}  // namespace

// _resolution is computed from _offered, which works because the header declares _offered first;
// swapping the two declarations would read an unconstructed list.
ScreenSharePicker::ScreenSharePicker(QList<QSize> displays, ScreenSourceLister lister, QWidget* parent)
    : QWidget(parent),
      _lister(std::move(lister)),
      _offered(offeredResolutions(displays)),
      _resolution(startingResolution(_offered)) {
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(12);
    _refresh.setInterval(kRefreshMs);
    connect(&_refresh, &QTimer::timeout, this,
            [this] { startDetached(tick(), logs::screen(u"source refresh failed: ")); });
    // Builds the controls before load() starts, so the grid host already exists when load() comes
    // to redraw it. _loading is still true here, which makes this first grid a spinner.
    rebuild();
    startDetached(load(), logs::screen(u"source listing failed: "));
}

// No new tick can start from here on. A load or tick that is still suspended finds its QPointer
// null when it resumes and returns without using the members.
ScreenSharePicker::~ScreenSharePicker() {
    _refresh.stop();
}

// Runs once, from the constructor. The QPointer sits in the coroutine's own frame, so it can still
// be read after the await even if the picker has been deleted meanwhile.
QCoro::Task<void> ScreenSharePicker::load() {
    QPointer<ScreenSharePicker> self(this);
    QList<DesktopCapturerSourcePtr> sources;
    bool ok = true;
    try {
        if (_lister.list) sources = co_await _lister.list();
    } catch (const std::exception& e) {
        ok = false;
        if (self) sendToCoreLog(logs::screen(u"Source listing failed: ") + QString::fromUtf8(e.what()));
    }
    if (!self) co_return;
    // Must be cleared before rebuildGrid(), which otherwise draws the spinner again. It is cleared
    // after a failure too, and the grid then shows its empty-list text.
    _loading = false;
    if (ok) {
        store(sources, false);
        // The periodic refresh begins only after a successful first listing, so a tick never
        // competes with load() for _sources.
        _refresh.start();
    }
    rebuildGrid();
}

QCoro::Task<void> ScreenSharePicker::tick() {
    // Keeps refreshes from overlapping when one outlasts the interval. With 3-second ticks and a
    // refresh taking 7 seconds, the ticks at 3 and 6 seconds after its start return at once and
    // the one at 9 does the next refresh.
    if (_tickInFlight || !_lister.refresh) co_return;
    _tickInFlight = true;
    QPointer<ScreenSharePicker> self(this);
    QList<DesktopCapturerSourcePtr> sources;
    try {
        sources = co_await _lister.refresh();
    } catch (...) {
        // The flag has to be released on failure as well, or every later tick would return early.
        // The sources already shown stay as they are.
        if (self) _tickInFlight = false;
        co_return;
    }
    if (!self) co_return;
    _tickInFlight = false;
    store(sources, true);
    rebuildGrid();
}

// Merges by id and keeps positions, so tiles do not jump between refreshes. With A, B, C kept and
// C, D, A arriving under replaceAll, B is erased, A and C are replaced where they stand and D is
// appended, giving A, C, D.
void ScreenSharePicker::store(const QList<DesktopCapturerSourcePtr>& sources, bool replaceAll) {
    if (replaceAll) {
        // The refreshed table is the engine's whole list: sources it dropped were removed.
        std::erase_if(_sources, [&](const DesktopCapturerSourcePtr& kept) {
            return std::none_of(sources.begin(), sources.end(), [&](const DesktopCapturerSourcePtr& s) {
                return s && s->id() == kept->id();
            });
        });
    }
    for (const auto& source : sources) {
        // Skipping null entries here keeps _sources free of them, which the other methods depend
        // on when they dereference its elements unchecked. A repeated id in the incoming list
        // overwrites the earlier one instead of adding a second tile.
        if (!source) continue;
        auto it = std::find_if(_sources.begin(), _sources.end(),
                               [&](const DesktopCapturerSourcePtr& s) { return s->id() == source->id(); });
        if (it != _sources.end())
            *it = source;
        else
            _sources.push_back(source);
    }
}

QStringList ScreenSharePicker::visibleSourceIds() const {
    QStringList ids;
    const DesktopSourceType kind = _windowsTab ? DesktopSourceType::Window : DesktopSourceType::Screen;
    for (const auto& s : _sources)
        if (s->type() == kind) ids << s->id();
    return ids;
}

void ScreenSharePicker::showWindowsTab(bool windows) {
    // A click on the tab already open does nothing, which spares a full rebuild. The selection is
    // left alone when the tab changes, so a chosen screen remains chosen while windows are listed.
    if (_windowsTab == windows) return;
    _windowsTab = windows;
    rebuild();
}

void ScreenSharePicker::selectSource(const QString& id) {
    _selected = id;
    rebuild();
}

void ScreenSharePicker::chooseProfile(ScreenContentProfile profile) {
    _profile = profile;
    // A profile brings its own frame rate and overrides an earlier choice: picking text sets 15,
    // the user may then raise it to 30, and picking motion afterwards sets 60.
    _fps = profile == ScreenContentProfile::text ? ScreenShareFps::fps15 : ScreenShareFps::fps60;
    rebuild();
}

void ScreenSharePicker::chooseResolution(ScreenShareResolution resolution) {
    _resolution = resolution;
    rebuild();
}

void ScreenSharePicker::chooseFps(ScreenShareFps fps) {
    _fps = fps;
    rebuild();
}

// Unlike the other setters this one does not rebuild, so the toggle being clicked stays in place.
void ScreenSharePicker::setShareAudio(bool on) {
    _shareAudio = on;
    // The toggle shows what it is told: without this a click turned sound on and it still showed off.
    if (_audioToggle) _audioToggle->setValue(on);
}

std::optional<ScreenShareSelection> ScreenSharePicker::selection() const {
    if (!_selected) return std::nullopt;
    DesktopCapturerSourcePtr found;
    for (const auto& s : _sources)
        if (s->id() == *_selected) found = s;
    qint64 hwnd = 0;
    if (found && found->type() == DesktopSourceType::Window) {
        // Window ids are listed as "window:<xid>"; the number is what names the window.
        QString digits = found->id();
        // Drops the seven characters of the prefix, so "window:4711" yields 4711. An id without
        // the prefix is parsed whole, and text that is not a decimal number gives 0, the same
        // value a screen gets.
        if (digits.startsWith(QLatin1String("window:"))) digits = digits.mid(7);
        bool ok = false;
        hwnd = digits.toLongLong(&ok);
        if (!ok) hwnd = 0;
    }
    const qint64 pid = found ? found->pid() : 0;
    const ScreenShareResolutionInfo& res = screenShareResolutionInfo(_resolution);
    return ScreenShareSelection{*_selected,  res.longSide, res.shortSide, screenShareFpsValue(_fps),
                                _shareAudio, pid,          _profile,      hwnd};
}

// Replaces every control so that highlights match the fields. It is often called from a click
// handler of one of those controls, hence deleteLater(): deleting at once would destroy the widget
// and the callback still running. Hiding them first keeps the old controls from showing until
// then.
void ScreenSharePicker::rebuild() {
    const TarvexTheme& theme = TarvexTheme::of(this);
    while (QLayoutItem* item = _column->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        // takeAt() hands over the layout item, which must be freed here; this does not delete the
        // widget it pointed to.
        delete item;
    }
    // Both point at widgets now waiting for deletion, so they are cleared until the new ones are
    // made below.
    _share = nullptr;
    _audioToggle = nullptr;
    // Tabs.
    _tabs = new QWidget(this);
    auto* tabs = new QHBoxLayout(_tabs);
    tabs->setContentsMargins(0, 0, 0, 0);
    tabs->setSpacing(8);
    tabs->addWidget(new SelectorPill(
        QStringLiteral("Screens"), !_windowsTab, [this] { showWindowsTab(false); }, QMargins(14, 6, 14, 6),
        false, _tabs));
    tabs->addWidget(new SelectorPill(
        QStringLiteral("Windows"), _windowsTab, [this] { showWindowsTab(true); }, QMargins(14, 6, 14, 6),
        false, _tabs));
    tabs->addStretch(1);
    _column->addWidget(_tabs);
    _gridHost = new QWidget(this);
    _gridHost->setMinimumHeight(200);
    new QVBoxLayout(_gridHost);
    _column->addWidget(_gridHost, 1);
    rebuildGrid();
    _column->addWidget(pillRow(this));
    // Sound and the buttons.
    auto* audioRow = new QWidget(this);
    auto* audio = new QHBoxLayout(audioRow);
    audio->setContentsMargins(0, 0, 0, 0);
    _audioToggle = new TarvexToggle(
        _shareAudio, [this](bool on) { setShareAudio(on); }, audioRow);
    audio->addWidget(_audioToggle);
    audio->addWidget(shareText(QStringLiteral("Share audio"), 13, theme.textPrimary, false, audioRow));
    audio->addStretch(1);
    _column->addWidget(audioRow);
    auto* buttons = new QWidget(this);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    row->addWidget(new TarvexButton(
        QStringLiteral("Cancel"), TarvexButtonVariant::ghost,
        [this] {
            if (onDone) onDone(std::nullopt);
        },
        buttons));
    _share = new TarvexButton(QStringLiteral("Share"), TarvexButtonVariant::filled, {}, buttons);
    // The press handler is attached only when a source is selected. Selecting one rebuilds the
    // row, and that is how the button gains its handler.
    if (canShare())
        _share->setOnPress([this] {
            const auto chosen = selection();
            if (!chosen) return;
            DesktopCapturerSourcePtr found;
            for (const auto& s : _sources)
                if (s->id() == chosen->sourceId) found = s;
            sendToCoreLog(
                logs::screenAudio(u"Share confirmed: type=%1 pid=%2 hwnd=%3 audio=%4 id=%5")
                    .arg(found ? (found->type() == DesktopSourceType::Window ? QStringLiteral("window")
                                                                             : QStringLiteral("screen"))
                               : QStringLiteral("null"))
                    .arg(chosen->pid)
                    .arg(chosen->windowHwnd)
                    .arg(chosen->shareAudio ? QStringLiteral("true") : QStringLiteral("false"),
                         chosen->sourceId));
            if (onDone) onDone(chosen);
        });
    row->addWidget(_share);
    _column->addWidget(buttons);
}

// Swaps just the contents of the grid host, so a periodic refresh leaves the tabs, pills and audio
// toggle untouched. One of three things is shown: the spinner while loading, a text when the open
// tab has no sources, or the tiles.
void ScreenSharePicker::rebuildGrid() {
    if (!_gridHost) return;
    const TarvexTheme& theme = TarvexTheme::of(this);
    QLayout* host = _gridHost->layout();
    while (QLayoutItem* item = host->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    if (_loading) {
        auto* spinner = new TarvexSpinner(28, 3, _gridHost);
        static_cast<QVBoxLayout*>(host)->addWidget(spinner, 0, Qt::AlignCenter);
        return;
    }
    const QStringList ids = visibleSourceIds();
    if (ids.isEmpty()) {
        static_cast<QVBoxLayout*>(host)->addWidget(
            shareText(_windowsTab ? QStringLiteral("No windows found") : QStringLiteral("No screens found"),
                      13, theme.textSecondary, false, _gridHost),
            0, Qt::AlignCenter);
        return;
    }
    auto* grid = new QWidget(_gridHost);
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // Both layouts come to the same 500 pixels with the 10-pixel gaps: three windows are 3 x 160 +
    // 20 and two screens are 2 x 245 + 10.
    const int perRow = _windowsTab ? 3 : 2;
    const int width = _windowsTab ? 160 : 245;
    int i = 0;
    for (const auto& source : _sources) {
        if (!ids.contains(source->id())) continue;
        // The tap handler takes its own copy of the id, because the entry in _sources may be
        // replaced or erased by a refresh while the tile exists.
        const QString id = source->id();
        layout->addWidget(new SourceTile(
                              source, _selected == id, width, [this, id] { selectSource(id); }, grid),
                          i / perRow, i % perRow);
        // Counts placed tiles only, so sources of the other kind leave no holes. On the windows
        // tab the fifth tile has i = 4 and lands in row 1, column 1, counting from 0.
        ++i;
    }
    static_cast<QVBoxLayout*>(host)->addWidget(grid);
}

QWidget* ScreenSharePicker::pillRow(QWidget* parent) {
    const TarvexTheme& theme = TarvexTheme::of(this);
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // Adds a title and an empty row beneath it, then returns the row for the caller to fill. The
    // row is created without a parent and is owned by the column once added.
    const auto section = [&](const QString& title) {
        column->addWidget(shareText(title, 12, theme.textSecondary, true, box));
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        column->addLayout(row);
        return row;
    };
    QHBoxLayout* profile = section(QStringLiteral("Optimize for"));
    profile->addWidget(new SelectorPill(
        QStringLiteral("Smooth motion"), _profile == ScreenContentProfile::motion,
        [this] { chooseProfile(ScreenContentProfile::motion); }, QMargins(12, 6, 12, 6), false, box));
    profile->addWidget(new SelectorPill(
        QStringLiteral("Sharp text"), _profile == ScreenContentProfile::text,
        [this] { chooseProfile(ScreenContentProfile::text); }, QMargins(12, 6, 12, 6), false, box));
    profile->addStretch(1);
    QHBoxLayout* resolution = section(QStringLiteral("Resolution"));
    // Offers just the resolutions worked out from the displays in the constructor. The highlight
    // is fixed when a pill is made, so a new choice shows only through the rebuild that
    // chooseResolution() does.
    for (ScreenShareResolution r : _offered)
        resolution->addWidget(new SelectorPill(
            QString::fromLatin1(screenShareResolutionInfo(r).label), r == _resolution,
            [this, r] { chooseResolution(r); }, QMargins(12, 6, 12, 6), false, box));
    resolution->addStretch(1);
    QHBoxLayout* rate = section(QStringLiteral("Frame Rate"));
    for (ScreenShareFps f :
         {ScreenShareFps::fps5, ScreenShareFps::fps15, ScreenShareFps::fps30, ScreenShareFps::fps60})
        rate->addWidget(new SelectorPill(
            screenShareFpsLabel(f), f == _fps, [this, f] { chooseFps(f); }, QMargins(12, 6, 12, 6), false,
            box));
    rate->addStretch(1);
    return box;
}

void showScreenShareDialog(QWidget* context,
                           std::function<void(std::optional<ScreenShareSelection>)> onDone) {
    QList<QSize> displays;
    for (const QSizeF& size : physicalDisplaySizes()) displays << size.toSize();
    // Shared by the picker's callback and the closing callback, since the route itself carries
    // back only a yes or no. Shared ownership keeps the record alive until the closing callback
    // has read it, whichever of the dialog's parts go first.
    auto result = std::make_shared<std::optional<ScreenShareSelection>>();
    showTarvexDialog(
        [displays, result](TarvexDialogRoute* route) {
            auto* picker = new ScreenSharePicker(displays, ScreenSourceLister::engine());
            picker->setObjectName(QStringLiteral("screenSharePicker"));
            QPointer<TarvexDialogRoute> guard(route);
            // The record is stored before the route is closed, because the closing callback reads
            // it. The guard covers a route that has already gone by the time a button is pressed.
            picker->onDone = [guard, result](std::optional<ScreenShareSelection> chosen) {
                *result = std::move(chosen);
                if (guard) guard->close(QVariant(result->has_value()));
            };
            auto* dialog = new TarvexDialog(QStringLiteral("Share Your Screen"), picker);
            dialog->setCardSize(QSize(600, 640));
            return dialog;
        },
        context,
        [result, onDone = std::move(onDone)](std::optional<QVariant> closed) {
            if (!onDone) return;
            // Only a close value of true passes the record on. "Cancel" stores an empty choice and
            // closes with false, and a close without a value counts as no choice too, so onDone
            // receives nothing in both cases.
            if (closed && closed->toBool())
                onDone(*result);
            else
                onDone(std::nullopt);
        });
}

}  // namespace tarvex

#include "moc_screen_share_picker.cpp"
