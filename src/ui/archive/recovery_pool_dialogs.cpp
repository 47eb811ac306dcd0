#include "recovery_pool_dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "archive_text.h"
#include "bridge/api/crdt.h"
#include "core/providers/app_state.h"
#include "theme/tarvex_theme.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"

namespace tarvex {

namespace {

const QColor kGreen(0x4C, 0xAF, 0x50);
const QColor kOrange(0xFF, 0xA7, 0x26);

QCoro::Task<void> initiate(QPointer<TarvexDialogRoute> route, QPointer<QVBoxLayout> column,
                           QString serverId) {
    try {
        auto starting = api::initiateRecoveryPool(serverId.toStdString());
        const std::string link = co_await starting;
        if (!route || !column) co_return;
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        auto* shown = archiveText(QString::fromStdString(link), theme.accent, 11, 400, true);
        shown->setObjectName(QStringLiteral("recoveryInviteLink"));
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(shown);
        const QString text = QString::fromStdString(link);
        auto* copy = new TarvexButton(QStringLiteral("Copy"), TarvexButtonVariant::outline, [route, text] {
            QApplication::clipboard()->setText(text);
            if (route) TarvexToast::show(route, QStringLiteral("Link copied"), TarvexToastType::success);
        });
        copy->setIcon(KitIcon::copy);
        column->addWidget(copy, 0, Qt::AlignLeft);
    } catch (const std::exception& e) {
        if (route)
            TarvexToast::show(route,
                              QStringLiteral("Failed to start recovery pool: ") + QString::fromUtf8(e.what()),
                              TarvexToastType::error);
    }
}

QCoro::Task<void> join(QPointer<TarvexDialogRoute> route, QString link) {
    try {
        auto joining = api::joinRecoveryPool(link.toStdString());
        co_await joining;
        if (!route) co_return;
        route->close(QVariant(true));
        TarvexToast::show(route->window(), QStringLiteral("Joining recovery pool..."), TarvexToastType::info);
    } catch (const std::exception& e) {
        if (route)
            TarvexToast::show(route, QStringLiteral("Failed to join: ") + QString::fromUtf8(e.what()),
                              TarvexToastType::error);
    }
}

}  // namespace

QString shortenedId(const QString& id, int keep) {
    if (id.size() <= keep * 2) return id;
    return id.left(keep) + QStringLiteral("...") + id.right(keep);
}

void showInitiateRecoveryPoolDialog(QWidget* context, AppState& state, const QString& serverId,
                                    const QString& serverName) {
    Q_UNUSED(state);
    showTarvexDialog(
        [serverId, serverName](TarvexDialogRoute* route) {
            const TarvexTheme& theme = TarvexTheme::applicationTheme();
            auto* content = new QWidget();
            auto* column = new QVBoxLayout(content);
            column->setContentsMargins(0, 0, 0, 0);
            column->addWidget(
                archiveText(QStringLiteral("Start a recovery pool for ") + serverName +
                                QStringLiteral(". Share the invite link with other ex-members: together "
                                               "you exchange the vault shards you hold to rebuild files."),
                            theme.textSecondary, 12, 400, true));
            QPointer<TarvexDialogRoute> guard(route);
            QPointer<QVBoxLayout> layout(column);
            auto* close = new TarvexButton(QStringLiteral("Close"), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->close(QVariant());
            });
            auto* start = new TarvexButton(QStringLiteral("Start Pool"), TarvexButtonVariant::filled);
            start->setObjectName(QStringLiteral("startRecoveryPool"));
            QPointer<TarvexButton> button(start);
            start->setOnPress([guard, layout, button, serverId] {
                if (button) button->setOnPress({});
                initiate(guard, layout, serverId);
            });
            return new TarvexDialog(QStringLiteral("Start Recovery Pool"), content, {close, start});
        },
        context);
}

void showJoinRecoveryPoolDialog(QWidget* context, AppState& state, std::optional<QString> prefillLink) {
    Q_UNUSED(state);
    showTarvexDialog(
        [prefillLink](TarvexDialogRoute* route) {
            const TarvexTheme& theme = TarvexTheme::applicationTheme();
            auto* content = new QWidget();
            auto* column = new QVBoxLayout(content);
            column->setContentsMargins(0, 0, 0, 0);
            column->addWidget(
                archiveText(QStringLiteral("Paste the recovery pool invite link to join. You'll contribute "
                                           "your vault shards and receive shards from other ex-members to "
                                           "reconstruct files."),
                            theme.textSecondary, 12, 400, true));
            TarvexTextField::Options options;
            options.placeholder = QStringLiteral("tarvex://recovery?server=...&token=...");
            options.showCounter = false;
            auto* field = new TarvexTextField(options, content);
            field->setObjectName(QStringLiteral("recoveryLinkField"));
            field->setText(prefillLink.value_or(QString()));
            column->addWidget(field);
            QPointer<TarvexDialogRoute> guard(route);
            QPointer<TarvexTextField> input(field);
            auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->close(QVariant());
            });
            auto* joinButton =
                new TarvexButton(QStringLiteral("Join Pool"), TarvexButtonVariant::filled, [guard, input] {
                    if (!guard || !input) return;
                    const QString link = input->text().trimmed();
                    if (link.isEmpty()) return;
                    if (!link.contains(QLatin1String("server=")) || !link.contains(QLatin1String("token="))) {
                        TarvexToast::show(guard, QStringLiteral("Invalid invite link format"),
                                          TarvexToastType::error);
                        return;
                    }
                    join(guard, link);
                });
            joinButton->setObjectName(QStringLiteral("joinRecoveryPool"));
            return new TarvexDialog(QStringLiteral("Join Recovery Pool"), content, {cancel, joinButton});
        },
        context);
}

RecoveryPoolDashboard::RecoveryPoolDashboard(AppState& state, QWidget* parent)
    : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("recoveryPoolDashboard"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(20, 16, 20, 16);
    _column->setSpacing(10);
    connect(&_state.archiveArea().recoveryPoolProvider(), &StateHolder::changed, this,
            &RecoveryPoolDashboard::rebuild);
    rebuild();
}

void RecoveryPoolDashboard::rebuild() {
    clearArchiveLayout(_column);
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    const auto& pool = _state.archiveArea().recoveryPoolProvider().state();
    if (!pool) {
        _column->addWidget(archiveCentred(QStringLiteral("No active recovery pool"), theme.textSecondary));
        return;
    }
    if (pool->serverId != _serverId || !_files) {
        _serverId = pool->serverId;
        _files = _state.archiveArea().vaultFileStatusProvider().watch(_serverId);
        connect(_files.get(), &StateHolder::changed, this, &RecoveryPoolDashboard::rebuild);
    }
    int total = pool->totalFiles;
    int rebuildable = pool->reconstructable;
    int partial = pool->partial;
    int missing = pool->noShards;
    if (total == 0 && _files->state().hasData()) {
        const auto files = _files->state().valueOr({});
        total = static_cast<int>(files.size());
        rebuildable = partial = missing = 0;
        for (const auto& f : files) {
            if (f.reconstructable)
                ++rebuildable;
            else if (f.availableShards > 0)
                ++partial;
            else
                ++missing;
        }
    }
    auto* header = new QHBoxLayout();
    header->addWidget(archiveText(QStringLiteral("Recovery Pool"), theme.textPrimary, 16, 600));
    header->addStretch(1);
    if (pool->isActive) {
        const bool initiator = pool->isInitiator;
        auto* end = new TarvexButton(initiator ? QStringLiteral("Stop Pool") : QStringLiteral("Leave Pool"),
                                     initiator ? TarvexButtonVariant::danger : TarvexButtonVariant::ghost,
                                     [this, initiator] { stop(initiator); });
        end->setObjectName(QStringLiteral("endRecoveryPool"));
        header->addWidget(end);
    }
    _column->addLayout(header);
    _column->addWidget(archiveText(
        pool->isActive ? QStringLiteral("Active: exchanging shards") : QStringLiteral("Pool stopped"),
        pool->isActive ? kGreen : theme.textSecondary, 11));
    if (!pool->inviteLink.isEmpty()) {
        auto* link = archiveText(pool->inviteLink, theme.accent, 11);
        link->setTextInteractionFlags(Qt::TextSelectableByMouse);
        _column->addWidget(link);
    }
    auto* figures = archiveText(QStringLiteral("%1/%2 files").arg(rebuildable).arg(total), kGreen, 20, 700);
    figures->setObjectName(QStringLiteral("poolProgress"));
    _column->addWidget(figures);
    auto* cards = new QHBoxLayout();
    cards->addWidget(archiveText(QStringLiteral("Recovered %1").arg(rebuildable), kGreen, 12, 600));
    cards->addWidget(archiveText(QStringLiteral("Partial %1").arg(partial), kOrange, 12, 600));
    cards->addWidget(archiveText(QStringLiteral("Missing %1").arg(missing), theme.textSecondary, 12, 600));
    _column->addLayout(cards);
    _column->addWidget(archiveText(QStringLiteral("MEMBERS (%1)").arg(pool->memberPeerIds.size()),
                                   theme.textSecondary, 10, 700));
    if (pool->memberPeerIds.isEmpty())
        _column->addWidget(
            archiveText(QStringLiteral("Waiting for members to join..."), theme.textMuted, 11));
    for (const auto& id : pool->memberPeerIds)
        _column->addWidget(archiveText(shortenedId(id, 6), theme.textPrimary, 11));
    if (!pool->recoveredFiles.empty()) {
        _column->addWidget(
            archiveText(QStringLiteral("RECOVERED FILES (%1)").arg(pool->recoveredFiles.size()),
                        theme.textSecondary, 10, 700));
        for (const auto& f : pool->recoveredFiles)
            _column->addWidget(archiveText(shortenedId(f.contentId, 8), kGreen, 11));
    }
    _column->addStretch(1);
}

QCoro::Task<void> RecoveryPoolDashboard::stop(bool initiator) {
    QPointer<RecoveryPoolDashboard> self(this);
    AppState* state = &_state;
    const QString serverId = _serverId;
    try {
        auto stopping = api::stopRecoveryPool(serverId.toStdString());
        co_await stopping;
        state->archiveArea().recoveryPoolProvider().clear();
        if (self)
            TarvexToast::show(
                self,
                initiator ? QStringLiteral("Recovery pool stopped") : QStringLiteral("Left recovery pool"),
                TarvexToastType::info);
    } catch (const std::exception& e) {
        if (self)
            TarvexToast::show(self,
                              (initiator ? QStringLiteral("Failed to stop pool: ")
                                         : QStringLiteral("Failed to leave pool: ")) +
                                  QString::fromUtf8(e.what()),
                              TarvexToastType::error);
    }
}

}  // namespace tarvex
