#include "archive_toolbar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "archive_text.h"
#include "core/providers/archive/archive_area.h"
#include "theme/tarvex_theme.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_menu.h"

namespace tarvex {

void bindSearchAndFilter(ArchiveToolbarInputs& inputs, ArchiveArea& area) {
    inputs.searchOpen = area.archiveMessageSearchOpenProvider().state();
    inputs.onToggleSearch = [&area] {
        const bool open = area.archiveMessageSearchOpenProvider().state();
        area.archiveMessageSearchOpenProvider().set(!open);
        if (open) {
            area.archiveMessageSearchQueryProvider().set(QString());
            area.archiveSearchMatchIndexProvider().set(0);
        }
    };
    inputs.filter = area.archiveFilterSenderProvider().state();
    inputs.onFilter = [&area](std::optional<QString> id) {
        area.archiveFilterSenderProvider().set(id);
        area.archiveMessageSearchQueryProvider().set(QString());
        area.archiveSearchMatchIndexProvider().set(0);
    };
}

QString ArchiveToolbar::countText(int shown, std::optional<int> total, bool filtered) {
    if (filtered && total) return QStringLiteral("%1 of %2 messages").arg(shown).arg(*total);
    return QStringLiteral("%1 messages").arg(shown);
}

ArchiveToolbar::ArchiveToolbar(ArchiveToolbarInputs inputs, QWidget* parent)
    : QWidget(parent), _inputs(std::move(inputs)) {
    setObjectName(QStringLiteral("archiveToolbar"));
    setMinimumHeight(48);
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 6, 12, 6);
    row->setSpacing(8);
    if (!_inputs.leading.isEmpty())
        row->addWidget(archiveText(_inputs.leading, theme.textSecondary, 15, 600));
    auto* title = archiveText(_inputs.title, theme.textPrimary, 14, 600);
    title->setObjectName(QStringLiteral("archiveTitle"));
    row->addWidget(title);
    if (_inputs.subtitle) row->addWidget(archiveText(*_inputs.subtitle, theme.textSecondary, 11));
    row->addStretch(1);
    auto* count = archiveText(countText(_inputs.shownCount, _inputs.totalCount, _inputs.filter.has_value()),
                              theme.textSecondary, 11);
    count->setObjectName(QStringLiteral("archiveCount"));
    row->addWidget(count);
    if (_inputs.senders.size() >= 2) {
        auto* filter = new TarvexButton(QStringLiteral("Filter by sender"), TarvexButtonVariant::ghost,
                                        [this] { openFilter(); });
        filter->setCompact(true);
        filter->setObjectName(QStringLiteral("archiveFilter"));
        row->addWidget(filter);
    }
    auto* search =
        new TarvexButton(QStringLiteral("Search messages"),
                         _inputs.searchOpen ? TarvexButtonVariant::outline : TarvexButtonVariant::ghost,
                         _inputs.onToggleSearch);
    search->setCompact(true);
    search->setIcon(KitIcon::search);
    search->setObjectName(QStringLiteral("archiveSearchToggle"));
    row->addWidget(search);
    if (_inputs.onExport) {
        auto* exporting = new TarvexButton(QStringLiteral("Export conversation"), TarvexButtonVariant::ghost,
                                           _inputs.onExport);
        exporting->setCompact(true);
        exporting->setObjectName(QStringLiteral("archiveExport"));
        row->addWidget(exporting);
    }
    auto* readOnly = archiveText(QStringLiteral("read-only"), theme.textMuted, 9, 600);
    readOnly->setContentsMargins(6, 2, 6, 2);
    row->addWidget(readOnly);
}

void ArchiveToolbar::openFilter() {
    QList<TarvexMenuEntry> entries;
    auto onFilter = _inputs.onFilter;
    TarvexMenuItem all;
    all.label = QStringLiteral("All participants");
    all.checked = !_inputs.filter;
    all.action = [onFilter] {
        if (onFilter) onFilter(std::nullopt);
    };
    entries << all << TarvexMenuDivider{};
    for (const auto& id : _inputs.senders) {
        TarvexMenuItem item;
        const auto it = _inputs.senderNames.find(id);
        item.label = it != _inputs.senderNames.end() ? it->second : id;
        item.checked = _inputs.filter == id;
        item.action = [onFilter, id] {
            if (onFilter) onFilter(id);
        };
        entries << item;
    }
    showTarvexMenu(
        QPointF(mapTo(window(), rect().bottomRight())), [entries] { return entries; }, this);
}

ArchiveVerificationBanner::ArchiveVerificationBanner(bool signatureValid, const QString& signatureLine,
                                                     bool hasFailures, const QString& messagesLine,
                                                     QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("archiveBanner"));
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    const QColor first = signatureValid ? theme.accent : theme.danger;
    const QColor second = hasFailures ? QColor(0xFF, 0xA0, 0x00) : theme.accent;
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, withAlpha(first, 0.10));
    setPalette(p);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 8);
    column->setSpacing(2);
    auto* signature = archiveText(
        (signatureValid ? QStringLiteral("✓ ") : QStringLiteral("✗ ")) + signatureLine, first, 12, 600);
    signature->setObjectName(QStringLiteral("bannerSignature"));
    column->addWidget(signature);
    auto* messages =
        archiveText((hasFailures ? QStringLiteral("⚠ ") : QStringLiteral("✓ ")) + messagesLine, second, 11);
    messages->setObjectName(QStringLiteral("bannerMessages"));
    column->addWidget(messages);
}

}  // namespace tarvex
