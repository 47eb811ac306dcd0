/*
 * Asks for a file mode and a target path, then runs the export as a coroutine and reports its
 * outcome in a toast. showExportArchiveDialog() builds the content first and then its buttons; the
 * export button leads through start() to finish(), which awaits runExport(). The dialog can vanish
 * while the save dialog is open or the export runs, so those steps hold guarded pointers and test
 * them before touching the widget again. _exporting bars a second run until the first has failed;
 * success closes the dialog.
 */
#include "archive_export_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "archive_file_dialogs.h"
#include "archive_rules.h"
#include "archive_text.h"
#include "bridge/api/archive.h"
#include "app/models/ordered_json_writer.h"
#include "theme/tarvex_theme.h"
#include "ui/components/selector_pill.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_toast.h"

namespace tarvex {

namespace {

// value is passed to the archive API and also ends the pill's object name, as in
// fileMode_images_only; title and description are for display.
struct FileMode {
    const char* value;
    const char* title;
    const char* description;
};
constexpr FileMode kModes[] = {
    {"full", "Full", "Include all files (largest)"},
    {"images_only", "Images only", "Include images, skip videos and large files"},
    {"placeholder", "Placeholder", "No files, just metadata (smallest)"},
};

// Turns an absent or empty id into an exception, so that a request without its server id shows up
// as "Export failed: missing server id" in finish().
std::string need(const std::optional<QString>& value, const char* what) {
    if (!value || value->isEmpty()) throw std::runtime_error(std::string("missing ") + what);
    return value->toStdString();
}

// The parameters are taken by value because the coroutine may go on after its caller's arguments
// are gone. isServer is tested before isDm, so it wins if both are set, and a request with neither
// is a channel export.
QCoro::Task<quint64> runExport(ArchiveExportRequest r, QString path, QString mode) {
    const std::string out = path.toStdString();
    const std::string fileMode = mode.toStdString();
    if (r.isServer) {
        QStringList channels;
        for (const auto& [id, name] : r.channels)
            channels << OrderedJsonWriter().field("channel_id", id).field("channel_name", name).object();
        // The request's title stands in for a server without a name.
        auto exporting = api::exportServerArchive(
            need(r.serverId, "server id"), r.serverName.value_or(r.title).toStdString(),
            OrderedJsonWriter::array(channels).toStdString(), out, fileMode);
        co_return co_await exporting;
    }
    if (r.isDm) {
        auto exporting = api::exportDmArchive(need(r.peerId, "peer id"), out, fileMode);
        co_return co_await exporting;
    }
    std::optional<std::string> channelName;
    if (r.channelName) channelName = r.channelName->toStdString();
    auto exporting = api::exportChannelArchive(need(r.serverId, "server id"), need(r.channelId, "channel id"),
                                               channelName, out, fileMode);
    co_return co_await exporting;
}

class ExportArchiveContent : public QWidget {
  public:
    ExportArchiveContent(ArchiveExportRequest request, TarvexDialogRoute* route)
        : _request(std::move(request)), _route(route) {
        setObjectName(QStringLiteral("exportArchive"));
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        const QString kind = _request.isServer ? QStringLiteral("Server")
                             : _request.isDm   ? QStringLiteral("Direct message")
                                               : QStringLiteral("Channel");
        column->addWidget(
            archiveText(kind + QStringLiteral(": ") + _request.title, theme.textPrimary, 13, 600));
        if (_request.messageCount > 0)
            column->addWidget(archiveText(QStringLiteral("%1 messages").arg(_request.messageCount),
                                          theme.textSecondary, 11));
        column->addWidget(archiveText(QStringLiteral("File mode"), theme.textPrimary, 11, 600));
        for (const auto& mode : kModes) {
            auto* option = new QWidget(this);
            auto* row = new QVBoxLayout(option);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(2);
            const QString value = QString::fromLatin1(mode.value);
            // One of the kModes values must equal the initial _mode, or the dialog opens with no
            // pill marked.
            auto* pill = new SelectorPill(QString::fromLatin1(mode.title), value == _mode,
                                          [this, value] { choose(value); });
            pill->setObjectName(QStringLiteral("fileMode_") + value);
            _pills.push_back({value, pill});
            row->addWidget(pill, 0, Qt::AlignLeft);
            row->addWidget(archiveText(QString::fromLatin1(mode.description), theme.textSecondary, 10));
            column->addWidget(option);
        }
        column->addWidget(archiveText(
            QStringLiteral("Archive will be signed with your Ed25519 key for cryptographic verification."),
            theme.textMuted, 10, 400, true));
    }

    // To be called once, after construction: it creates the two buttons that setExporting() later
    // passes on. Cancel captures only the guarded route, so it does nothing once the route is
    // gone.
    QList<QWidget*> actions() {
        QPointer<TarvexDialogRoute> guard(_route);
        _cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [guard] {
            if (guard) guard->close(QVariant());
        });
        _export = new TarvexButton(QStringLiteral("Export & Sign"), TarvexButtonVariant::filled,
                                   [this] { start(); });
        _export->setObjectName(QStringLiteral("exportAndSign"));
        return {_cancel, _export};
    }

  private:
    void choose(const QString& mode) {
        _mode = mode;
        for (auto& [value, pill] : _pills) pill->setSelected(value == mode);
    }

    void start() {
        if (_exporting) return;
        QPointer<ExportArchiveContent> self(this);
        const QString path =
            ArchiveFileDialogs::save()(this, QStringLiteral("Save archive"),
                                       suggestedFileName(_request.title, QStringLiteral(".tarvex-archive")),
                                       QStringLiteral("Tarvex archive (*.tarvex-archive)"));
        // A cancelled save dialog returns here before the busy state is set, so the mode can still
        // be changed and the export tried again.
        if (!self || path.isEmpty()) return;
        setExporting(true);
        finish(self, path);
    }

    // start() drops the returned task and the coroutine runs on by itself, so it has to report its
    // own errors. The mode in force at the call is copied into runExport(), so choosing another
    // pill during the export has no effect on it.
    QCoro::Task<void> finish(QPointer<ExportArchiveContent> self, QString path) {
        // Taken before the wait: closing the route may destroy this widget, while its window can
        // remain to carry the toast.
        const QPointer<QWidget> toastContext(window());
        try {
            auto exporting = runExport(_request, path, _mode);
            const quint64 bytes = co_await exporting;
            if (!self) co_return;
            const QString message = QStringLiteral("Archive exported: ") + writtenSizeText(bytes);
            if (_route) _route->close(QVariant(path));
            if (toastContext) TarvexToast::show(toastContext, message, TarvexToastType::success);
        } catch (const std::exception& e) {
            if (!self) co_return;
            setExporting(false);
            TarvexToast::show(this, QStringLiteral("Export failed: ") + QString::fromUtf8(e.what()),
                              TarvexToastType::error);
        }
    }

    void setExporting(bool on) {
        _exporting = on;
        setDialogBusy(_cancel, _export, on, QStringLiteral("Exporting..."));
    }

    ArchiveExportRequest _request;
    QPointer<TarvexDialogRoute> _route;
    QString _mode = QStringLiteral("full");
    bool _exporting = false;
    std::vector<std::pair<QString, SelectorPill*>> _pills;
    TarvexButton* _cancel = nullptr;
    TarvexButton* _export = nullptr;
};

}  // namespace

// The request is copied into the builder, so the caller's object need not outlive this call.
void showExportArchiveDialog(QWidget* context, const ArchiveExportRequest& request) {
    showTarvexDialog(
        [request](TarvexDialogRoute* route) {
            auto* content = new ExportArchiveContent(request, route);
            const auto actions = content->actions();
            return new TarvexDialog(QStringLiteral("Export Archive"), content, actions);
        },
        context);
}

}  // namespace tarvex
