/*
 * Runs the dialog that turns a pasted share link into a download, in three phases: input, loading
 * and confirm. open() decodes the link and starts the wait, onShareState() ends it when the file's
 * manifest arrives or the time is up, and download() starts the transfer and closes the route.
 * Both a one-second ticker and the share provider's change signal call onShareState(). rebuild()
 * redraws the body from the current phase, and phaseChanged lets the dialog's action button
 * follow. The coroutines guard against the dialog being closed while they wait.
 */
#include "shell/servers/paste_link_dialog.h"

#include <QDateTime>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <cmath>

#include "bridge/api/share.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "ui/common/frame/dialog_parts.h"
#include "shell/dashboards/share_card.h"
#include "theme/tarvex_theme.h"
#include "ui/components/discard_later.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_text_field.h"
#include "tarvex/log_area.h"
#include "ui/components/file_dialogs.h"

namespace tarvex {

namespace {

// A middle dot between spaces. QString reads the array as UTF-8 when it is appended to the size
// text.
constexpr char kLinkDot[] = "  \u00b7  ";

}  // namespace

PasteLinkDialog::PasteLinkDialog(AppState& state, TarvexDialogRoute* route, QString link)
    : _state(state), _route(route) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    TarvexTextField::Options options;
    options.placeholder = QStringLiteral("tarvex://share/...");
    options.autofocus = true;
    options.showCounter = false;
    options.onSubmitted = [this](const QString&) { open(); };
    _field = new TarvexTextField(options, this);
    _field->setObjectName(QStringLiteral("shareLinkField"));
    layout->addWidget(_field);
    _body = new QWidget(this);
    layout->addWidget(_body);
    _ticker.setInterval(1000);
    connect(&_ticker, &QTimer::timeout, this, [this] { onShareState(); });
    // The provider's signal brings in the manifest as soon as it is there; the ticker is needed
    // besides for the countdown and the time-out, which no signal announces.
    connect(&_state.shareTabProvider(), &StateHolder::changed, this, [this] { onShareState(); });
    connect(&_state.shareDownloadPathProvider(), &StateHolder::changed, this, [this] {
        // The folder is shown in the confirm phase alone, so other phases need no redraw.
        if (_phase == Phase::confirm) rebuild();
    });
    _state.shareDownloadPathProvider().read();
    rebuild();
    if (!link.isEmpty()) {
        _field->setText(link);
        // Put off until the event loop runs, because showPasteLinkDialog connects the action
        // button to phaseChanged after this constructor returns. Opening the link here could
        // change the phase before the button listens.
        QTimer::singleShot(0, this, [this] {
            if (_phase == Phase::input) open();
        });
    }
}

PasteLinkDialog::~PasteLinkDialog() {
    _ticker.stop();
}

QString PasteLinkDialog::folderText() const {
    const auto& path = _state.shareDownloadPathProvider().state();
    // The fixed text stands in both while the path has not loaded and when the stored path is
    // empty.
    return path.hasData() && !path.value->isEmpty() ? *path.value : QStringLiteral("Default Shares folder");
}

QString PasteLinkDialog::countdownText() const {
    const qint64 left = _startMs + kWaitMs - QDateTime::currentMSecsSinceEpoch();
    // Rounds up so that the last second reads 1s and not 0s: 2300 ms left gives 3, 400 ms gives 1.
    // The clamp keeps a late tick from showing a negative number.
    const qint64 seconds = std::clamp<qint64>(qint64(std::ceil(double(left) / 1000.0)), 0, 10);
    return QStringLiteral("Looking for seeders... %1s").arg(seconds);
}

void PasteLinkDialog::setPhase(Phase phase) {
    // Set before the other two steps: rebuild() draws from _phase, and listeners of the signal
    // read it back through phase().
    _phase = phase;
    rebuild();
    emit phaseChanged();
}

void PasteLinkDialog::rebuild() {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    // The field is hidden and not rebuilt, so the pasted text is still there when a failed wait
    // returns to input.
    _field->setVisible(_phase == Phase::input);
    _field->setErrorText(_phase == Phase::input ? _error : std::nullopt);
    // A widget holds one layout at a time, so the old one must go before a new one can be
    // installed. Deleting it leaves the widgets behind, and discardChildren takes care of those.
    delete _body->layout();
    discardChildren(_body);
    auto* column = new QVBoxLayout(_body);
    column->setContentsMargins(0, 0, 0, 0);
    if (_phase == Phase::loading) {
        QLabel* wait = textLabel(countdownText(), 13, theme.textSecondary);
        wait->setObjectName(QStringLiteral("shareLinkCountdown"));
        column->addWidget(wait);
    } else if (_phase == Phase::confirm) {
        QLabel* name = textLabel(_fileName, 14, theme.textPrimary, 600);
        name->setObjectName(QStringLiteral("shareLinkFileName"));
        column->addWidget(name);
        column->addWidget(textLabel(
            ShareCard::formatSize(_totalSize) + kLinkDot + QStringLiteral("%1 chunks").arg(_chunkCount), 12,
            theme.textSecondary));
        auto* row = new QHBoxLayout;
        QLabel* folder = textLabel(folderText(), 12, theme.textSecondary);
        folder->setObjectName(QStringLiteral("shareLinkFolder"));
        row->addWidget(folder, 1);
        auto* change = new TarvexButton(QStringLiteral("Change"), TarvexButtonVariant::ghost, [this] {
            const QString chosen = chooseFolder(this, QStringLiteral("Download folder"));
            // An empty result means no folder was chosen. The label is not touched here: saving
            // the path makes the provider signal a change, and that rebuilds the body.
            if (!chosen.isEmpty()) changeFolder(chosen);
        });
        row->addWidget(change);
        column->addLayout(row);
    }
    showRebuilt(_body);
}

void PasteLinkDialog::open() {
    // _busy covers the decoding, when the phase is still input and a second Enter would start
    // another run.
    if (_busy || _phase != Phase::input) return;
    const QString link = _field->text().trimmed();
    if (link.isEmpty()) {
        _error = QStringLiteral("Please paste a share link");
        rebuild();
        return;
    }
    _busy = true;
    QPointer<PasteLinkDialog> self(this);
    // The values come in as parameters, not captures. Parameters are copied into the coroutine's
    // frame, while captures live in the lambda object, which is gone once open() returns.
    auto opening = [](QPointer<PasteLinkDialog> self, QString link) -> QCoro::Task<void> {
        QString root;
        try {
            auto decoding = api::shareDecodeLink(link.toStdString());
            root = QString::fromStdString((co_await decoding).rootHash);
        } catch (const std::exception& e) {
            logs::share.info() << "not a share link: " + QString::fromUtf8(e.what());
            if (!self) co_return;
            self->_busy = false;
            self->_error = QStringLiteral("Invalid share link");
            self->rebuild();
            co_return;
        }
        if (!self) co_return;
        const auto& items = self->_state.shareTabProvider().state().items;
        // Files are compared by root hash, so a link to a file already in the list is refused even
        // if the link text differs.
        if (std::any_of(items.begin(), items.end(),
                        [&](const ShareItemState& i) { return i.rootHash == root; })) {
            self->_busy = false;
            self->_error = QStringLiteral("You already have this file");
            self->rebuild();
            co_return;
        }
        // The root and start time have to be set before the phase changes, because onShareState()
        // looks the manifest up by the root and the countdown is drawn from the start time.
        self->_root = root;
        self->_link = link;
        self->_startMs = QDateTime::currentMSecsSinceEpoch();
        self->_error.reset();
        self->_ticker.start();
        self->setPhase(Phase::loading);
        // Released once the phase is loading, which keeps open() out from here on. download() also
        // tests this flag and would refuse to run if it stayed set.
        self->_busy = false;
        try {
            auto asking = api::shareOpenLink(link.toStdString());
            co_await asking;
        } catch (const std::exception& e) {
            // The wait ends by its time-out.
            logs::share.info() << "opening the link failed: " + QString::fromUtf8(e.what());
            if (self) self->_error = QStringLiteral("Invalid share link");
        }
        if (self) self->onShareState();
    };
    startDetached(opening(self, link));
}

void PasteLinkDialog::onShareState() {
    // Ticks and provider changes also arrive outside the wait and are ignored then.
    if (_phase != Phase::loading || _root.isEmpty()) return;
    const auto& manifests = _state.shareTabProvider().pendingManifests();
    // Looked at before the time-out, so a manifest that is there on the last tick still wins.
    if (const auto found = manifests.find(_root); found != manifests.end()) {
        _ticker.stop();
        _fileName = found->second.fileName;
        _totalSize = found->second.totalSize;
        _chunkCount = found->second.chunkCount;
        setPhase(Phase::confirm);
        return;
    }
    if (QDateTime::currentMSecsSinceEpoch() - _startMs > kWaitMs) {
        _ticker.stop();
        // Done before returning to input, so that opening the same link again does not find
        // leftovers of this attempt under the same root.
        cleanUp();
        _error = QStringLiteral("No seeders found. Try again later");
        setPhase(Phase::input);
        return;
    }
    rebuild();
}

void PasteLinkDialog::cleanUp() {
    if (_root.isEmpty()) return;
    _state.shareTabProvider().clearPendingManifest(_root);
    startDetached(api::shareCancel(_root.toStdString()), logs::share(u"cancel failed: "));
}

void PasteLinkDialog::cancel() {
    _ticker.stop();
    // In the input phase nothing is pending: either no link was opened or the time-out has already
    // cleaned up.
    if (_phase != Phase::input) cleanUp();
    if (_route) _route->close(QVariant());
}

void PasteLinkDialog::changeFolder(const QString& folder) {
    startDetached(_state.shareDownloadPathProvider().setPath(folder),
                  logs::share(u"saving the folder failed: "));
}

void PasteLinkDialog::download() {
    if (_phase != Phase::confirm || _root.isEmpty() || _busy) return;
    _busy = true;
    // Empty when no path has been loaded.
    const QString folder = _state.shareDownloadPathProvider().valueOr(QString());
    _state.shareTabProvider().startDownload(_root, _link);
    QPointer<PasteLinkDialog> self(this);
    auto starting = [](QPointer<PasteLinkDialog> self, QString root, QString folder,
                       QString link) -> QCoro::Task<void> {
        try {
            auto start =
                api::shareStartDownload(root.toStdString(), folder.toStdString(), link.toStdString(), false);
            co_await start;
        } catch (const std::exception& e) {
            logs::share.warning() << "download failed to start: " + QString::fromUtf8(e.what());
        }
        // Reached after a failed start as well, which is only logged. A result of true therefore
        // means that the download was asked for, not that it began.
        if (self && self->_route) self->_route->close(QVariant(true));
    };
    startDetached(starting(self, _root, folder, _link));
}

TarvexDialogRoute* showPasteLinkDialog(QWidget* context, AppState& state, const QString& link) {
    return showTarvexDialog(
        [&state, link](TarvexDialogRoute* route) {
            // The state is held by reference, so it must outlive the dialog.
            auto* content = new PasteLinkDialog(state, route, link);
            content->setObjectName(QStringLiteral("pasteLinkDialog"));
            QPointer<PasteLinkDialog> dialog(content);
            auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [dialog] {
                if (dialog) dialog->cancel();
            });
            auto* go = new TarvexButton(QStringLiteral("Open"), TarvexButtonVariant::filled, [dialog] {
                if (!dialog) return;
                // The phase is read at the moment of the click, so one button serves both actions.
                if (dialog->phase() == PasteLinkDialog::Phase::confirm) {
                    dialog->download();
                } else {
                    dialog->open();
                }
            });
            go->setObjectName(QStringLiteral("shareLinkGo"));
            // The one action names what it does in each phase.
            QObject::connect(content, &PasteLinkDialog::phaseChanged, go, [go, dialog] {
                if (!dialog) return;
                go->setLabel(dialog->phase() == PasteLinkDialog::Phase::confirm ? QStringLiteral("Download")
                                                                                : QStringLiteral("Open"));
                // There is nothing to confirm while the wait runs. The button returns with either
                // outcome: as Download when the manifest came, as Open after a time-out.
                go->setVisible(dialog->phase() != PasteLinkDialog::Phase::loading);
            });
            return new TarvexDialog(QStringLiteral("Open Share Link"), content, {cancel, go});
        },
        context);
}

}  // namespace tarvex

#include "moc_paste_link_dialog.cpp"
