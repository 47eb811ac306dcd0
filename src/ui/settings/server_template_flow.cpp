#include "server_template_flow.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QPointer>
#include <QSaveFile>
#include <QSet>
#include <QVBoxLayout>

#include "admin_parts.h"
#include "bridge/api/crdt.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "server_settings_panel.h"
#include "server_template.h"
#include "theme/tarvex_theme.h"
#include "ui/chat/pickers/emote_upload.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_toast.h"
#include "tarvex/log_area.h"
#include "app/models/qt_text.h"

namespace tarvex {

namespace {

const QString kTemplateFilter = QStringLiteral("Template (*.json)");

QCoro::Task<QList<ChannelInfo>> presentChannels(QString serverId) {
    auto loading = api::getServerChannels(s(serverId));
    const auto records = co_await loading;
    QList<ChannelInfo> channels;
    for (const auto& r : records) {
        ChannelInfo c;
        c.channelId = q(r.channelId);
        c.name = q(r.name);
        if (r.category) c.category = q(*r.category);
        c.type = channelTypeFromText(q(r.channelType));
        channels << c;
    }
    co_return channels;
}

QCoro::Task<QString> settingOrEmpty(QString serverId, const char* key) {
    try {
        auto reading = api::getServerSetting(s(serverId), std::string(key));
        co_return q(co_await reading);
    } catch (const std::exception&) {
        co_return QString();
    }
}

QString exportTime() {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + 'Z';
}

QCoro::Task<void> runExport(QPointer<QWidget> context, QString serverId, QString serverName) {
    try {
        QList<ChannelInfo> channels = co_await presentChannels(serverId);
        auto layoutReading = api::getChannelLayout(s(serverId));
        const QString layoutText = q(co_await layoutReading);
        QJsonArray layout;
        if (!layoutText.trimmed().isEmpty()) {
            const QJsonDocument doc = QJsonDocument::fromJson(layoutText.toUtf8());
            if (!doc.isArray()) throw std::runtime_error("the channel layout is not a list");
            layout = doc.array();
        }
        ServerTemplate tmpl;
        tmpl.exportedAt = exportTime();
        tmpl.name = serverName;
        tmpl.description = co_await settingOrEmpty(serverId, "description");
        const QString icon = co_await settingOrEmpty(serverId, "server_avatar");
        if (!icon.isEmpty()) tmpl.iconBase64 = icon;
        QMap<QString, QString> templateIdOf;
        for (int i = 0; i < channels.size(); ++i) {
            const QString id = QStringLiteral("t-") + QString::number(i);
            templateIdOf.insert(channels[i].channelId, id);
            tmpl.channels << TemplateChannel{
                id, channels[i].name,
                channels[i].type == ChannelType::voice ? QStringLiteral("voice") : QStringLiteral("text"),
                channels[i].category};
        }
        for (const QJsonValue& entry : layoutToTemplate(layout, templateIdOf))
            tmpl.layout << entry.toObject();
        if (!context) co_return;
        QString path = pickFilePath(context, QStringLiteral("Export server template"), kTemplateFilter, true,
                                    suggestedTemplateFileName(serverName));
        if (path.isEmpty()) co_return;
        if (!path.endsWith(QLatin1String(".json"))) path += QStringLiteral(".json");
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(tmpl.toJsonText().toUtf8()) < 0 || !file.commit())
            throw std::runtime_error(file.errorString().toStdString());
    } catch (const std::exception& e) {
        adminToast(context, QStringLiteral("Export failed: ") + QString::fromUtf8(e.what()),
                   TarvexToastType::error);
        co_return;
    }
    adminToast(context, QStringLiteral("Template exported"), TarvexToastType::success);
}

QWidget* sectionHeader(const QString& text) {
    return adminText(text.toUpper(), 11, TarvexTheme::applicationTheme().textSecondary, 700, false);
}

// The changes listed for confirmation; `onYes` runs only on "Apply template".
void confirmTemplate(QWidget* context, const ServerTemplate& tmpl, const TemplateDiff& diff,
                     std::function<void()> onYes) {
    showTarvexDialog(
        [tmpl, diff](TarvexDialogRoute* route) {
            QPointer<TarvexDialogRoute> guard(route);
            const TarvexTheme& theme = TarvexTheme::applicationTheme();
            auto* body = new QWidget();
            auto* column = new QVBoxLayout(body);
            column->setContentsMargins(0, 0, 0, 0);
            column->addWidget(
                adminText(QStringLiteral("Apply \"") + tmpl.name + QStringLiteral("\" to this server?"), 14,
                          theme.textPrimary));
            column->addWidget(
                adminText(QStringLiteral("Removed channels will disappear from the sidebar, but their "
                                         "messages are never deleted — they remain in everyone’s local "
                                         "database."),
                          12, theme.textSecondary));
            if (diff.newName || diff.newDescription || diff.iconChanges) {
                column->addWidget(sectionHeader(QStringLiteral("Settings")));
                if (diff.newName)
                    column->addWidget(
                        adminText(QStringLiteral("Name → ") + *diff.newName, 13, theme.textPrimary));
                if (diff.newDescription)
                    column->addWidget(
                        adminText(QStringLiteral("Description will be updated"), 13, theme.textPrimary));
                if (diff.iconChanges)
                    column->addWidget(
                        adminText(QStringLiteral("Server icon will change"), 13, theme.textPrimary));
            }
            if (!diff.toAdd.isEmpty()) {
                column->addWidget(sectionHeader(QStringLiteral("Channels to add")));
                for (const TemplateChannel& c : diff.toAdd)
                    column->addWidget(
                        adminText((c.channelType == QLatin1String("voice") ? QStringLiteral("🔊 ")
                                                                           : QStringLiteral("# ")) +
                                      c.name,
                                  13, theme.accent));
            }
            if (!diff.toRemove.isEmpty()) {
                column->addWidget(sectionHeader(QStringLiteral("Channels to remove")));
                for (const ChannelInfo& c : diff.toRemove)
                    column->addWidget(adminText(
                        (c.type == ChannelType::voice ? QStringLiteral("🔊 ") : QStringLiteral("# ")) + c.name,
                        13, theme.danger));
            }
            if (diff.layoutChanges && diff.toAdd.isEmpty() && diff.toRemove.isEmpty())
                column->addWidget(
                    adminText(QStringLiteral("Channel ordering will be updated"), 13, theme.textPrimary));
            auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->close(QVariant(false));
            });
            auto* apply =
                new TarvexButton(QStringLiteral("Apply template"), TarvexButtonVariant::filled, [guard] {
                    if (guard) guard->close(QVariant(true));
                });
            apply->setObjectName(QStringLiteral("confirm"));
            return new TarvexDialog(QStringLiteral("Apply template"), body, {cancel, apply});
        },
        context,
        [onYes = std::move(onYes)](std::optional<QVariant> answer) {
            if (answer && answer->toBool()) onYes();
        });
}

QCoro::Task<void> applyTemplate(QPointer<QWidget> context, AppState* state, QString serverId,
                                ServerTemplate tmpl, TemplateDiff diff) {
    try {
        std::optional<QCoro::Task<wire::Unit>> rename, describe, icon;
        if (diff.newName) rename = api::renameServer(s(serverId), s(*diff.newName));
        if (diff.newDescription)
            describe =
                api::updateServerSetting(s(serverId), std::string("description"), s(*diff.newDescription));
        if (diff.iconChanges) {
            const auto decoded = QByteArray::fromBase64Encoding(tmpl.iconBase64->toLatin1(),
                                                                QByteArray::AbortOnBase64DecodingErrors);
            if (decoded) {
                std::vector<std::uint8_t> bytes(decoded.decoded.begin(), decoded.decoded.end());
                icon = api::setServerAvatar(s(serverId), wire::Bytes(std::move(bytes)));
            }
        }
        if (rename) co_await *rename;
        if (describe) co_await *describe;
        if (icon) co_await *icon;
        for (const ChannelInfo& channel : diff.toRemove) {
            auto removing = api::removeChannel(s(serverId), s(channel.channelId));
            co_await removing;
        }
        QMap<QString, QString> realIds = diff.matchedIds;
        if (!diff.toAdd.isEmpty()) {
            if (!context) co_return;
            QSet<QString> before;
            for (const auto& [id, info] : state->channelListProvider().state()) before.insert(id);
            for (const TemplateChannel& channel : diff.toAdd) {
                std::optional<std::string> category;
                if (channel.category) category = s(*channel.category);
                auto creating =
                    api::createChannel(s(serverId), s(channel.name), category,
                                       channel.channelType == QLatin1String("voice") ? std::string("voice")
                                                                                     : std::string("text"));
                const QString created = q(co_await creating);
                if (!created.isEmpty() && !before.contains(created)) {
                    realIds.insert(channel.templateId, created);
                    before.insert(created);
                }
            }
            for (int pass = 0; pass < 50; ++pass) {
                bool all = true;
                for (const TemplateChannel& c : diff.toAdd) all = all && realIds.contains(c.templateId);
                if (all) break;
                co_await pauseMs(100);
                if (!context) co_return;
                const ChannelMap& now = state->channelListProvider().state();
                QSet<QString> taken(realIds.cbegin(), realIds.cend());
                for (const TemplateChannel& c : diff.toAdd) {
                    if (realIds.contains(c.templateId)) continue;
                    for (const auto& [id, info] : now) {
                        if (before.contains(id) || taken.contains(id) || info.name != c.name) continue;
                        realIds.insert(c.templateId, id);
                        taken.insert(id);
                        break;
                    }
                }
            }
        }
        if (diff.layoutChanges && !tmpl.layout.isEmpty()) {
            const QByteArray layout =
                QJsonDocument(layoutFromTemplate(tmpl.layout, realIds)).toJson(QJsonDocument::Compact);
            auto writing = api::updateChannelLayout(s(serverId), layout.toStdString());
            co_await writing;
        }
        if (!context) co_return;
        if (state->selectedServerProvider().state() == serverId) {
            co_await state->channelListProvider().loadForServer(serverId);
            if (!context) co_return;
            co_await state->channelLayoutProvider().loadForServer(serverId);
            if (!context) co_return;
        }
        co_await state->serverListProvider().onServerUpdated(serverId);
    } catch (const std::exception& e) {
        logs::admin.warning() << "Template apply failed: " + QString::fromUtf8(e.what());
        adminToast(context, QStringLiteral("Failed to apply template: ") + QString::fromUtf8(e.what()),
                   TarvexToastType::error);
        co_return;
    }
    adminToast(context, QStringLiteral("Template applied"), TarvexToastType::success);
}

QCoro::Task<void> runApply(QPointer<QWidget> context, AppState* state, QString serverId, ServerTemplate tmpl,
                           TemplateDiff diff) {
    QPointer<TarvexDialogRoute> progress = showTarvexDialog(
        [](TarvexDialogRoute*) {
            const TarvexTheme& theme = TarvexTheme::applicationTheme();
            return new TarvexDialog(
                QStringLiteral("Applying template"),
                adminText(QStringLiteral("Updating settings and channels…"), 13, theme.textSecondary));
        },
        context, {}, false);
    co_await applyTemplate(context, state, serverId, std::move(tmpl), std::move(diff));
    if (progress) progress->close(QVariant());
}

void showNoChanges(QWidget* context) {
    showTarvexDialog(
        [](TarvexDialogRoute* route) {
            QPointer<TarvexDialogRoute> guard(route);
            auto* ok = new TarvexButton(QStringLiteral("OK"), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->close(QVariant());
            });
            return new TarvexDialog(
                QStringLiteral("No changes needed"),
                adminText(QStringLiteral("This template matches your current server structure."), 13,
                          TarvexTheme::applicationTheme().textSecondary),
                {ok});
        },
        context);
}

QCoro::Task<void> runImport(QPointer<QWidget> context, AppState* state, QString serverId,
                            QString serverName) {
    try {
        const QString path = pickFilePath(context, QStringLiteral("Import server template"), kTemplateFilter);
        if (path.isEmpty()) co_return;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
        if (file.size() > ServerTemplate::kMaxFileBytes)
            throw TemplateContentError("the file is larger than a template may be (4 MB)");
        const QByteArray bytes = file.readAll();
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
        if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
            adminToast(context, QStringLiteral("Invalid JSON file"), TarvexToastType::error);
            co_return;
        }
        ServerTemplate tmpl;
        try {
            tmpl = ServerTemplate::fromJson(doc.object());
        } catch (const TemplateFormatError& e) {
            adminToast(context, QString::fromUtf8(e.what()), TarvexToastType::error);
            co_return;
        }
        if (tmpl.name.isEmpty() && tmpl.channels.isEmpty()) {
            adminToast(context, QStringLiteral("Template is empty"), TarvexToastType::error);
            co_return;
        }
        if (tmpl.iconBase64) {
            const auto decoded = QByteArray::fromBase64Encoding(tmpl.iconBase64->toLatin1());
            if (decoded.decoded.size() > ServerTemplate::kMaxIconBytes) {
                adminToast(context, QStringLiteral("Template icon is too large (>1MB)"),
                           TarvexToastType::error);
                co_return;
            }
        }
        const QList<ChannelInfo> channels = co_await presentChannels(serverId);
        const QString description = co_await settingOrEmpty(serverId, "description");
        const QString iconText = co_await settingOrEmpty(serverId, "server_avatar");
        auto maskReading = api::getMyPermissions(s(serverId));
        const std::uint32_t mask = co_await maskReading;
        std::optional<QString> icon;
        if (!iconText.isEmpty()) icon = iconText;
        const TemplateDiff diff = computeTemplateDiff(channels, description, icon, serverName, tmpl);
        if (!context) co_return;
        if (diff.isEmpty()) {
            showNoChanges(context);
            co_return;
        }
        const QString missing = missingTemplatePermission(diff, mask);
        if (!missing.isEmpty()) {
            adminToast(context,
                       QStringLiteral("Import failed: this template needs the %1 permission").arg(missing),
                       TarvexToastType::error);
            co_return;
        }
        confirmTemplate(context, tmpl, diff, [context, state, serverId, tmpl, diff] {
            if (context) startDetached(runApply(context, state, serverId, tmpl, diff));
        });
    } catch (const std::exception& e) {
        logs::admin.warning() << "Template import refused: " + QString::fromUtf8(e.what());
        adminToast(context, QStringLiteral("Import failed: ") + QString::fromUtf8(e.what()),
                   TarvexToastType::error);
    }
}

}  // namespace

void exportServerTemplate(QWidget* context, const QString& serverId, const QString& serverName) {
    startDetached(runExport(QPointer<QWidget>(context), serverId, serverName));
}

void importServerTemplate(QWidget* context, AppState& state, const QString& serverId,
                          const QString& serverName) {
    startDetached(runImport(QPointer<QWidget>(context), &state, serverId, serverName));
}

}  // namespace tarvex
