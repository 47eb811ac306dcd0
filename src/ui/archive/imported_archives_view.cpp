#include "imported_archives_view.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPointer>
#include <QVBoxLayout>

#include "archive_file_dialogs.h"
#include "archive_message_list.h"
#include "archive_text.h"
#include "ui/components/tarvex_spinner.h"
#include "archive_toolbar.h"
#include "bridge/api/archive.h"
#include "app/providers/app_state.h"
#include "app/providers/archive/imported_archive_prep.h"
#include "app/detached_task.h"
#include "theme/tarvex_theme.h"
#include "ui/components/selector_pill.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_menu.h"
#include "ui/components/tarvex_toast.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

constexpr int kPathRole = Qt::UserRole + 1;

QString verificationText(const AsyncValue<wire::ArchiveVerifyResult>& value) {
    if (value.hasError()) return QStringLiteral("Not verified: ") + value.error;
    if (!value.value) return QStringLiteral("Verifying…");
    const auto& v = *value.value;
    if (!v.signatureValid) return QStringLiteral("Signature invalid");
    return QStringLiteral("Verified · %1 messages").arg(v.messageCount);
}

}  // namespace

ImportedArchiveList::ImportedArchiveList(AppState& state, QWidget* parent) : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("importedArchiveList"));
    setAcceptDrops(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(8);
    _load = new TarvexButton(QStringLiteral("Load Archive"), TarvexButtonVariant::filled, [this] { pick(); });
    _load->setExpand(true);
    _load->setObjectName(QStringLiteral("loadArchive"));
    column->addWidget(_load);
    _body = new QVBoxLayout();
    column->addLayout(_body, 1);
    auto& area = _state.archiveArea();
    connect(&area.importedArchivePathsProvider(), &StateHolder::changed, this, &ImportedArchiveList::sync);
    connect(&area.selectedImportedArchiveProvider(), &StateHolder::changed, this, &ImportedArchiveList::sync);
    startDetached(area.importedArchivePathsProvider().ensureLoaded(), logs::app());
    sync();
}

void ImportedArchiveList::sync() {
    auto& area = _state.archiveArea();
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    clearArchiveLayout(_body);
    _list = nullptr;
    _verifications.clear();
    const auto& paths = area.importedArchivePathsProvider().state();
    if (paths.hasError()) {
        _body->addWidget(archiveCentred(QStringLiteral("Error: ") + paths.error, theme.danger));
        return;
    }
    if (!paths.value) {
        _body->addWidget(centredSpinner());
        return;
    }
    if (paths.value->isEmpty()) {
        _body->addWidget(archiveCentred(QStringLiteral("No imported archives"), theme.textSecondary));
        _body->addWidget(
            archiveCentred(QStringLiteral("Load or drag a .tarvex-archive file"), theme.textMuted));
        _body->addStretch(1);
        return;
    }
    _list = new QListWidget(this);
    _list->setObjectName(QStringLiteral("importedArchives"));
    _list->setFrameShape(QFrame::NoFrame);
    _list->setContextMenuPolicy(Qt::CustomContextMenu);
    const auto selected = area.selectedImportedArchiveProvider().state();
    for (const auto& path : *paths.value) {
        auto verification = area.importedArchiveVerifyProvider().watch(path);
        _verifications.push_back(verification);
        auto* item =
            new QListWidgetItem(QFileInfo(path).fileName() + '\n' + verificationText(verification->state()));
        item->setData(kPathRole, path);
        item->setToolTip(path);
        if (selected == path) item->setForeground(theme.accent);
        _list->addItem(item);
        QPointer<QListWidget> list(_list);
        connect(verification.get(), &StateHolder::changed, _list, [list, item, path, verification] {
            if (list)
                item->setText(QFileInfo(path).fileName() + '\n' + verificationText(verification->state()));
        });
    }
    connect(_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        _state.archiveArea().selectedImportedArchiveProvider().set(item->data(kPathRole).toString());
    });
    connect(_list, &QListWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QListWidgetItem* item = _list->itemAt(pos);
        if (!item) return;
        const QString path = item->data(kPathRole).toString();
        QPointer<ImportedArchiveList> self(this);
        TarvexMenuItem remove;
        remove.label = QStringLiteral("Remove archive");
        remove.danger = true;
        remove.action = [self, path] {
            if (!self) return;
            startDetached(self->_state.archiveArea().importedArchivePathsProvider().removePath(path),
                          logs::app(u"Failed to remove archive: "));
        };
        QList<TarvexMenuEntry> entries{remove};
        showTarvexMenu(
            QPointF(_list->viewport()->mapTo(window(), pos)), [entries] { return entries; }, this);
    });
    _body->addWidget(_list, 1);
}

void ImportedArchiveList::pick() {
    if (_loading) return;
    QPointer<ImportedArchiveList> self(this);
    const QString path = ArchiveFileDialogs::open()(this, QStringLiteral("Load .tarvex-archive"), QString(),
                                                    QStringLiteral("Tarvex archive (*.tarvex-archive)"));
    if (self && !path.isEmpty()) loadArchive(path);
}

void ImportedArchiveList::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasUrls()) return;
    event->acceptProposedAction();
    showDropHint(true);
}

void ImportedArchiveList::dragLeaveEvent(QDragLeaveEvent*) {
    showDropHint(false);
}

void ImportedArchiveList::showDropHint(bool shown) {
    if (!_dropHint) {
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        _dropHint = archiveCentred(QStringLiteral("Drop .tarvex-archive file"), theme.accent);
        _dropHint->setParent(this);
        _dropHint->setObjectName(QStringLiteral("archiveDropHint"));
        _dropHint->setAutoFillBackground(true);
        QPalette pal = _dropHint->palette();
        QColor dim = theme.background;
        dim.setAlphaF(0.85);
        pal.setColor(QPalette::Window, dim);
        _dropHint->setPalette(pal);
        _dropHint->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    _dropHint->setGeometry(rect());
    _dropHint->setVisible(shown);
    if (shown) _dropHint->raise();
}

void ImportedArchiveList::dropEvent(QDropEvent* event) {
    showDropHint(false);
    const auto urls = event->mimeData()->urls();
    if (_loading || urls.isEmpty()) return;
    const QString path = urls.first().toLocalFile();
    if (!path.isEmpty()) loadArchive(path);
    event->acceptProposedAction();
}

void ImportedArchiveList::loadArchive(const QString& path) {
    if (_loading) return;
    _loading = true;
    _load->setBusy(true, QStringLiteral("Verifying…"));
    runLoad(path);
}

QCoro::Task<void> ImportedArchiveList::runLoad(QString path) {
    QPointer<ImportedArchiveList> self(this);
    AppState* state = &_state;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    try {
        auto verifying = api::verifyArchive(absolute.toStdString());
        co_await verifying;
        auto adding = state->archiveArea().importedArchivePathsProvider().addPath(absolute);
        co_await adding;
        state->archiveArea().importedArchiveVerifyProvider().invalidate(absolute);
        if (self) TarvexToast::show(self, QStringLiteral("Archive loaded"), TarvexToastType::success);
    } catch (const std::exception& e) {
        if (self)
            TarvexToast::show(self, QStringLiteral("Failed to load archive: ") + QString::fromUtf8(e.what()),
                              TarvexToastType::error);
    }
    if (!self) co_return;
    _loading = false;
    _load->setBusy(false);
}

ArchivePovViewer::ArchivePovViewer(AppState& state, QString path, QWidget* parent)
    : QWidget(parent), _state(state), _path(std::move(path)) {
    setObjectName(QStringLiteral("archivePovViewer"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    auto& area = _state.archiveArea();
    // A viewer reads the file afresh, also while the one it replaces still holds its contents.
    const bool held = area.importedArchiveDataProvider().contains(_path);
    _data = area.importedArchiveDataProvider().watch(_path);
    if (held) _data->reload();
    connect(_data.get(), &StateHolder::changed, this, &ArchivePovViewer::rebuild);
    for (StateHolder* holder : std::initializer_list<StateHolder*>{
             &area.archiveFilterSenderProvider(), &area.archiveMessageSearchOpenProvider(),
             &area.importedArchiveSelectedChannelProvider()})
        connect(holder, &StateHolder::changed, this, &ArchivePovViewer::rebuild);
    rebuild();
}

void ArchivePovViewer::rebuild() {
    clearArchiveLayout(_column);
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    const auto& value = _data->state();
    if (value.hasError()) {
        _column->addWidget(archiveCentred(QStringLiteral("Failed to load: ") + value.error, theme.danger));
        return;
    }
    if (!value.value) {
        _column->addWidget(centredSpinner());
        return;
    }
    const wire::ArchiveData& data = *value.value;
    auto& area = _state.archiveArea();
    AppState* state = &_state;
    const QString own = _state.identityProvider().state().ownId();
    auto nameOf = [state](const QString& id) { return state->peerDirectory().displayNameFor(id); };
    const ImportedArchivePrep prep =
        prepareImportedArchive(data, nameOf, area.archiveFilterSenderProvider().state(), own, false,
                               area.importedArchiveSelectedChannelProvider().state());
    const QString dmPeer = data.dmPeerId ? QString::fromStdString(*data.dmPeerId) : QString();
    const QString exporter = QString::fromStdString(data.exporterPeerId);

    _column->addWidget(new ArchiveVerificationBanner(prep.signatureValid, prep.signatureLine,
                                                     prep.hasFailures, prep.messagesLine, this));
    if (prep.isServer && data.channels.size() >= 2) {
        auto* chips = new QWidget(this);
        auto* row = new QHBoxLayout(chips);
        row->setContentsMargins(12, 6, 12, 6);
        for (const auto& c : data.channels) {
            const QString id = QString::fromStdString(c.channelId);
            auto* chip = new SelectorPill(QStringLiteral("# ") + QString::fromStdString(c.channelName),
                                          prep.selectedChannelId == id, [&area, id] {
                                              area.importedArchiveSelectedChannelProvider().set(id);
                                              area.archiveFilterSenderProvider().set(std::nullopt);
                                              area.archiveMessageSearchQueryProvider().set(QString());
                                              area.archiveSearchMatchIndexProvider().set(0);
                                          });
            chip->setObjectName(QStringLiteral("channelChip_") + id);
            row->addWidget(chip);
        }
        row->addStretch(1);
        _column->addWidget(chips);
    }

    ArchiveToolbarInputs bar;
    bar.leading = prep.isDm ? QString() : QStringLiteral("#");
    bar.title = prep.title;
    bar.subtitle = prep.subtitle;
    bar.shownCount = static_cast<int>(prep.messages.size());
    if (!prep.isDm && area.archiveFilterSenderProvider().state())
        bar.totalCount = static_cast<int>(prep.allMessages.size());
    bar.jumpRange = jumpRangeOf(prep.messages);
    bindSearchAndFilter(bar, _state);
    if (!prep.isDm) {
        bar.senders = prep.senders;
        bar.senderNames = prep.senderNames;
    }
    _column->addWidget(new ArchiveToolbar(bar, this));

    ArchiveListInputs inputs;
    inputs.messages = prep.messages;
    inputs.edits = prep.messageEdits;
    const bool isDm = prep.isDm;
    const QString contextId = prep.contextId;
    const QString contextType = prep.contextType;
    // In a direct conversation every message that is not the viewer's own is the DM peer's.
    auto senderOf = [isDm, own, dmPeer](const ArchiveMessage& m) {
        if (!isDm) return m.senderPeerId;
        return m.isOwn ? own : dmPeer;
    };
    inputs.allMessages = prep.allMessages;
    inputs.channel = !isDm;
    inputs.senderOf = senderOf;
    inputs.nameOf = [state](const QString& id) { return state->peerDirectory().displayNameFor(id); };
    inputs.imageCopiedText = QStringLiteral("Image copied");
    inputs.proofOf = [state, senderOf, isDm, contextId, contextType, exporter](const ArchiveMessage& m) {
        const QString sender = senderOf(m);
        MessageProofData d = proofDataOf(
            m, sender, state->peerDirectory().displayNameFor(sender),
            isDm && contextType == QLatin1String("dm") && sender != exporter ? exporter : contextId,
            contextType);
        // The core checked every message's own signature as it read the file; what the file
        // itself claims about its messages is never taken.
        d.precomputedValid = m.signatureValid.value_or(false);
        return d;
    };
    _column->addWidget(new ArchiveMessageList(_state, inputs, this), 1);
}

ImportedArchivesView::ImportedArchivesView(AppState& state, QWidget* parent)
    : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("importedArchivesView"));
    _right = besideListColumn(this, new ImportedArchiveList(_state, this));
    connect(&_state.archiveArea().selectedImportedArchiveProvider(), &StateHolder::changed, this,
            &ImportedArchivesView::sync);
    sync();
}

void ImportedArchivesView::sync() {
    auto& area = _state.archiveArea();
    const auto selected = area.selectedImportedArchiveProvider().state();
    if (!_first && selected == _shown) return;
    _first = false;
    _shown = selected;
    clearArchiveLayout(_right);
    if (!selected) {
        _right->addWidget(archiveCentred(QStringLiteral("Select an archive to view its contents"),
                                         TarvexTheme::applicationTheme().textSecondary));
        return;
    }
    area.resetConversationView();
    area.importedArchiveSelectedChannelProvider().set(std::nullopt);
    _right->addWidget(new ArchivePovViewer(_state, *selected, this));
}

}  // namespace tarvex

#include "moc_imported_archives_view.cpp"
