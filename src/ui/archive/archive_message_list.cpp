#include "archive_message_list.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/chat/attachment_saving.h"
#include "archive_file_dialogs.h"
#include "archive_rules.h"
#include "app/providers/app_state.h"
#include "edit_history_dialog.h"
#include "message_proof_dialog.h"
#include "theme/tarvex_theme.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_menu.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"

namespace tarvex {

namespace {

constexpr int kPad = 16;
constexpr int kAvatarGap = 42;
constexpr qint64 kGroupMs = 5 * 60 * 1000;

enum Role { highlightRole = Qt::UserRole + 1 };

struct RowLayout {
    bool separator = false;
    QString day;
    bool header = false;
    QString name;
    QString time;
    QString text;
    std::optional<QString> deleted;
    int earlierVersions = 0;
    QString fileLine;
};

QString dayText(const QDateTime& t) {
    return t.toLocalTime().date().toString(QStringLiteral("MMMM d, yyyy"));
}

}  // namespace

class ArchiveMessageModel : public QAbstractListModel {
  public:
    ArchiveMessageModel(const ArchiveListInputs& inputs, QObject* parent) : QAbstractListModel(parent) {
        const auto& messages = inputs.messages;
        _rows.reserve(messages.size());
        for (std::size_t i = 0; i < messages.size(); ++i) {
            const auto& m = messages[i];
            const ArchiveMessage* p = i > 0 ? &messages[i - 1] : nullptr;
            const QDateTime t = QDateTime::fromMSecsSinceEpoch(m.timestampMs).toLocalTime();
            RowLayout row;
            row.separator =
                !p || QDateTime::fromMSecsSinceEpoch(p->timestampMs).toLocalTime().date() != t.date();
            row.day = dayText(t);
            row.header = !p || row.separator || p->senderPeerId != m.senderPeerId ||
                         m.timestampMs - p->timestampMs > kGroupMs;
            row.name = inputs.senderNameOf ? inputs.senderNameOf(m) : m.senderPeerId;
            row.time = t.toString(QStringLiteral("HH:mm"));
            row.text = m.text.startsWith(QLatin1String("[file:")) ? QString() : m.text;
            if (m.hiddenAtMs)
                row.deleted = QStringLiteral("Deleted at ") + QDateTime::fromMSecsSinceEpoch(*m.hiddenAtMs)
                                                                  .toLocalTime()
                                                                  .toString(QStringLiteral("HH:mm"));
            if (m.messageId) {
                const auto it = inputs.edits.find(*m.messageId);
                if (it != inputs.edits.end()) row.earlierVersions = static_cast<int>(it->second.size());
            }
            if (m.fileAttachment)
                row.fileLine = m.fileAttachment->fileName + QStringLiteral("  ·  ") +
                               formatBytes(static_cast<qint64>(m.fileAttachment->size)) +
                               (m.fileAttachment->diskPath ? QString() : QStringLiteral("  (not included)"));
            _rows.push_back(std::move(row));
        }
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(_rows.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        if (role == Qt::DisplayRole) return _rows[index.row()].text;
        if (role == highlightRole) return index.row() == _highlight;
        return {};
    }
    const RowLayout& rowAt(int row) const { return _rows[row]; }
    void setHighlight(std::optional<int> row) {
        const int next = row.value_or(-1);
        if (next == _highlight) return;
        const int old = _highlight;
        _highlight = next;
        if (old >= 0 && old < rowCount()) emit dataChanged(index(old), index(old));
        if (next >= 0 && next < rowCount()) emit dataChanged(index(next), index(next));
    }
    std::optional<int> highlight() const {
        return _highlight >= 0 ? std::optional<int>(_highlight) : std::nullopt;
    }

  private:
    std::vector<RowLayout> _rows;
    int _highlight = -1;
};

namespace {

class ArchiveRowDelegate : public QStyledItemDelegate {
  public:
    explicit ArchiveRowDelegate(const ArchiveMessageModel* model, QObject* parent)
        : QStyledItemDelegate(parent), _model(model) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const RowLayout& row = _model->rowAt(index.row());
        const QFontMetrics fm(option.font);
        const int width = std::max(100, option.rect.width() - kPad - kAvatarGap - kPad);
        int h = 4;
        if (row.separator) h += fm.height() + 16;
        if (row.header) h += fm.height() + 6;
        if (!row.text.isEmpty())
            h += fm.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, row.text).height();
        if (!row.fileLine.isEmpty()) h += fm.height() + 2;
        if (row.deleted) h += fm.height() + 2;
        if (row.earlierVersions > 0) h += fm.height() + 2;
        return {option.rect.width(), h + 4};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        const RowLayout& row = _model->rowAt(index.row());
        const QFontMetrics fm(option.font);
        p->save();
        QRect r = option.rect;
        int y = r.top() + 4;
        if (row.separator) {
            const int mid = y + 8 + fm.height() / 2;
            const int textWidth = fm.horizontalAdvance(row.day) + 24;
            const int centre = r.center().x();
            p->setPen(theme.border);
            p->drawLine(r.left() + kPad, mid, centre - textWidth / 2, mid);
            p->drawLine(centre + textWidth / 2, mid, r.right() - kPad, mid);
            p->setPen(theme.textMuted);
            p->drawText(QRect(centre - textWidth / 2, mid - fm.height() / 2, textWidth, fm.height()),
                        Qt::AlignCenter, row.day);
            y += fm.height() + 16;
        }
        const QRect body(r.left(), y - 2, r.width(), r.bottom() - y + 2);
        if (index.data(highlightRole).toBool()) p->fillRect(body, withAlpha(theme.accent, 0.15));
        if (row.deleted) p->setOpacity(0.4);
        const int left = r.left() + kPad + kAvatarGap;
        const int width = r.right() - kPad - left;
        if (row.header) {
            QFont bold = option.font;
            bold.setWeight(QFont::DemiBold);
            p->setFont(bold);
            p->setPen(theme.textPrimary);
            p->drawText(QRect(left, y, width, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, row.name);
            const int nameWidth = QFontMetrics(bold).horizontalAdvance(row.name);
            p->setFont(option.font);
            p->setPen(theme.textMuted);
            p->drawText(QRect(left + nameWidth + 8, y, width, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                        row.time);
            y += fm.height() + 6;
        }
        p->setFont(option.font);
        if (!row.text.isEmpty()) {
            const QRect textRect = fm.boundingRect(QRect(left, y, width, 100000), Qt::TextWordWrap, row.text);
            p->setPen(theme.textPrimary);
            p->drawText(QRect(left, y, width, textRect.height()), Qt::TextWordWrap, row.text);
            y += textRect.height();
        }
        if (!row.fileLine.isEmpty()) {
            p->setPen(theme.accent);
            p->drawText(QRect(left, y + 2, width, fm.height()), Qt::AlignLeft, row.fileLine);
            y += fm.height() + 2;
        }
        if (row.deleted) {
            QFont italic = option.font;
            italic.setItalic(true);
            p->setFont(italic);
            p->setPen(withAlpha(theme.danger, 0.7));
            p->drawText(QRect(left, y + 2, width, fm.height()), Qt::AlignLeft, *row.deleted);
            y += fm.height() + 2;
            p->setFont(option.font);
        }
        p->setOpacity(1.0);
        if (row.earlierVersions > 0) {
            p->setPen(theme.textSecondary);
            p->drawText(QRect(left, y + 2, width, fm.height()), Qt::AlignLeft,
                        QStringLiteral("Edited · %1 earlier version%2")
                            .arg(row.earlierVersions)
                            .arg(row.earlierVersions == 1 ? "" : "s"));
        }
        p->restore();
    }

  private:
    const ArchiveMessageModel* _model;
};

}  // namespace

ArchiveMessageList::ArchiveMessageList(AppState& state, ArchiveListInputs inputs, QWidget* parent)
    : QWidget(parent), _state(state), _inputs(std::move(inputs)) {
    setObjectName(QStringLiteral("archiveMessageList"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    auto& area = _state.archiveArea();

    if (_inputs.messages.empty()) {
        auto* empty = new QLabel(QStringLiteral("No messages"), this);
        empty->setObjectName(QStringLiteral("noMessages"));
        empty->setAlignment(Qt::AlignCenter);
        QPalette pal = empty->palette();
        pal.setColor(QPalette::WindowText, theme.textSecondary);
        empty->setPalette(pal);
        column->addWidget(empty, 1);
        return;
    }

    _searchRow = new QWidget(this);
    _searchRow->setObjectName(QStringLiteral("archiveSearchRow"));
    auto* search = new QHBoxLayout(_searchRow);
    search->setContentsMargins(12, 6, 12, 6);
    TarvexTextField::Options options;
    options.placeholder = QStringLiteral("Search messages...");
    options.autofocus = true;
    options.onSubmitted = [this](const QString&) { step(1); };
    options.prefixIcon = KitIcon::search;
    options.dense = true;
    options.showCounter = false;
    options.onChanged = [&area](const QString& text) {
        area.archiveMessageSearchQueryProvider().set(text);
        area.archiveSearchMatchIndexProvider().set(0);
    };
    _searchField = new TarvexTextField(options, _searchRow);
    _searchField->setObjectName(QStringLiteral("archiveSearchField"));
    _searchField->setText(area.archiveMessageSearchQueryProvider().state());
    search->addWidget(_searchField, 1);
    _searchCount = new QLabel(_searchRow);
    _searchCount->setObjectName(QStringLiteral("archiveSearchCount"));
    search->addWidget(_searchCount);
    auto* previous = new TarvexButton(QString(), TarvexButtonVariant::ghost, [this] { step(-1); });
    previous->setCompact(true);
    previous->setIcon(KitIcon::chevronLeft);
    previous->setAccessibleName(QStringLiteral("Previous match"));
    previous->setObjectName(QStringLiteral("archiveSearchPrevious"));
    auto* next = new TarvexButton(QString(), TarvexButtonVariant::ghost, [this] { step(1); });
    next->setCompact(true);
    next->setIcon(KitIcon::chevronRight);
    next->setAccessibleName(QStringLiteral("Next match"));
    next->setObjectName(QStringLiteral("archiveSearchNext"));
    _previous = previous;
    _next = next;
    auto* close = new TarvexButton(QString(), TarvexButtonVariant::ghost, [&area] {
        area.archiveMessageSearchOpenProvider().set(false);
        area.archiveMessageSearchQueryProvider().set(QString());
        area.archiveSearchMatchIndexProvider().set(0);
    });
    close->setCompact(true);
    close->setIcon(KitIcon::close);
    close->setAccessibleName(QStringLiteral("Close search"));
    search->addWidget(previous);
    search->addWidget(next);
    search->addWidget(close);
    column->addWidget(_searchRow);

    _model = new ArchiveMessageModel(_inputs, this);
    _view = new QListView(this);
    _view->setObjectName(QStringLiteral("archiveMessages"));
    _view->setModel(_model);
    _view->setItemDelegate(new ArchiveRowDelegate(_model, _view));
    _view->setFrameShape(QFrame::NoFrame);
    _view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _view->setResizeMode(QListView::Adjust);
    _view->setSelectionMode(QAbstractItemView::NoSelection);
    _view->setContextMenuPolicy(Qt::CustomContextMenu);
    _view->setAutoFillBackground(false);
    _view->viewport()->setAutoFillBackground(false);
    connect(_view, &QListView::customContextMenuRequested, this, &ArchiveMessageList::openMenu);
    connect(_view, &QListView::clicked, this, [this](const QModelIndex& index) {
        // A click on an edited message's marker opens its earlier versions.
        const auto& m = _inputs.messages[index.row()];
        if (!m.messageId) return;
        const auto it = _inputs.edits.find(*m.messageId);
        if (it != _inputs.edits.end()) showEditHistoryDialog(this, _state, m, it->second, _inputs.proofOf(m));
    });
    column->addWidget(_view, 1);

    for (auto* cell : std::initializer_list<StateHolder*>{&area.archiveMessageSearchOpenProvider(),
                                                          &area.archiveMessageSearchQueryProvider(),
                                                          &area.archiveSearchMatchIndexProvider()})
        connect(cell, &StateHolder::changed, this, &ArchiveMessageList::syncSearch);
    connect(&area.archiveJumpToDateProvider(), &StateHolder::changed, this, [this, &area] {
        const auto date = area.archiveJumpToDateProvider().state();
        if (!date) return;
        jumpToDate(*date);
        area.archiveJumpToDateProvider().set(std::nullopt);
    });
    syncSearch();
}

int ArchiveMessageList::rowCount() const {
    return static_cast<int>(_inputs.messages.size());
}

std::optional<int> ArchiveMessageList::highlightedRow() const {
    return _model ? _model->highlight() : std::nullopt;
}

void ArchiveMessageList::syncSearch() {
    if (!_model) return;
    auto& area = _state.archiveArea();
    _searchRow->setVisible(area.archiveMessageSearchOpenProvider().state());
    const QString query = area.archiveMessageSearchQueryProvider().state();
    if (_searchField->text() != query) _searchField->setText(query);
    QStringList texts;
    for (const auto& m : _inputs.messages) texts << m.text;
    _matches = searchMatchIndices(texts, query);
    const int current = area.archiveSearchMatchIndexProvider().state();
    _searchCount->setText(query.isEmpty() ? QString()
                          : _matches.empty()
                              ? QStringLiteral("0 results")
                              : QStringLiteral("%1 of %2").arg(current + 1).arg(_matches.size()));
    // Without a match there is nothing to step to.
    for (TarvexButton* b : {_previous.data(), _next.data()}) {
        if (!b) continue;
        b->setOnPress(_matches.empty()
                          ? std::function<void()>()
                          : std::function<void()>([this, d = b == _previous ? -1 : 1] { step(d); }));
        auto* fade = qobject_cast<QGraphicsOpacityEffect*>(b->graphicsEffect());
        if (!fade) b->setGraphicsEffect(fade = new QGraphicsOpacityEffect(b));
        fade->setOpacity(_matches.empty() ? 0.3 : 1.0);
    }
    std::optional<int> marked = _flashRow;
    if (!marked && current >= 0 && current < static_cast<int>(_matches.size())) marked = _matches[current];
    _model->setHighlight(marked);
}

void ArchiveMessageList::step(int delta) {
    if (_matches.empty()) return;
    auto& area = _state.archiveArea();
    const int n = static_cast<int>(_matches.size());
    const int next = ((area.archiveSearchMatchIndexProvider().state() + delta) % n + n) % n;
    area.archiveSearchMatchIndexProvider().set(next);
    const int row = _matches[next];
    _flashRow = row;
    scrollToRow(row, 0.3);
    syncSearch();
    QPointer<ArchiveMessageList> self(this);
    QTimer::singleShot(kHighlightMs, this, [self] {
        if (!self) return;
        self->_flashRow.reset();
        self->syncSearch();
    });
}

void ArchiveMessageList::scrollToRow(int row, double alignment) {
    if (!_view || row < 0 || row >= rowCount()) return;
    const QModelIndex index = _model->index(row);
    _view->scrollTo(index, QAbstractItemView::PositionAtTop);
    const int offset = static_cast<int>(alignment * _view->viewport()->height());
    _view->verticalScrollBar()->setValue(_view->verticalScrollBar()->value() - offset);
}

void ArchiveMessageList::jumpToDate(const QDateTime& date) {
    const QDateTime target(date.toLocalTime().date(), QTime(0, 0));
    const qint64 targetMs = target.toMSecsSinceEpoch();
    std::size_t low = 0;
    std::size_t high = _inputs.messages.size();
    while (low < high) {
        const std::size_t mid = (low + high) / 2;
        if (_inputs.messages[mid].timestampMs < targetMs)
            low = mid + 1;
        else
            high = mid;
    }
    if (low == _inputs.messages.size()) return;
    scrollToRow(static_cast<int>(low), 0.1);
}

QList<TarvexMenuItem> ArchiveMessageList::actionsFor(int row) {
    QList<TarvexMenuItem> items;
    if (row < 0 || row >= rowCount()) return items;
    const ArchiveMessage m = _inputs.messages[row];
    QPointer<ArchiveMessageList> self(this);
    auto add = [&items](const QString& label, std::function<void()> action) {
        TarvexMenuItem item;
        item.label = label;
        item.action = std::move(action);
        items << item;
    };
    if (m.fileAttachment && m.fileAttachment->diskPath) {
        add(QStringLiteral("Download"), [self, file = *m.fileAttachment] {
            if (self) self->saveFile(file);
        });
    }
    if (!m.text.isEmpty() && !m.text.startsWith(QLatin1String("[file:"))) {
        add(QStringLiteral("Copy text"), [self, text = m.text] {
            QApplication::clipboard()->setText(text);
            if (self)
                TarvexToast::show(self, QStringLiteral("Copied to clipboard"), TarvexToastType::success);
        });
    }
    if (m.messageId) {
        add(QStringLiteral("Copy message ID"), [self, id = *m.messageId] {
            QApplication::clipboard()->setText(id);
            if (self)
                TarvexToast::show(self, QStringLiteral("Copied to clipboard"), TarvexToastType::success);
        });
    }
    add(QStringLiteral("Message proof"), [self, m] {
        if (self) showMessageProofDialog(self, self->_state, self->_inputs.proofOf(m));
    });
    return items;
}

void ArchiveMessageList::openMenu(const QPoint& pos) {
    const QModelIndex index = _view->indexAt(pos);
    if (!index.isValid()) return;
    QList<TarvexMenuEntry> entries;
    for (const auto& item : actionsFor(index.row())) entries << item;
    showTarvexMenu(
        QPointF(_view->viewport()->mapTo(window(), pos)), [entries] { return entries; }, this);
}

void ArchiveMessageList::saveFile(const FileAttachment& file) {
    if (_saving || !file.diskPath) return;
    _saving = true;
    QPointer<ArchiveMessageList> self(this);
    const QString path = ArchiveFileDialogs::save()(
        this, QStringLiteral("Save file"), saveDialogFileName(file.fileName, realExtensionOf(*file.diskPath)),
        QString());
    if (!self) return;
    _saving = false;
    if (path.isEmpty()) return;
    QFile::remove(path);
    if (!QFile::copy(*file.diskPath, path)) {
        TarvexToast::show(this, QStringLiteral("Save failed: could not write ") + path,
                          TarvexToastType::error);
        return;
    }
    TarvexToast::show(this, QStringLiteral("File saved"), TarvexToastType::success);
}

}  // namespace tarvex

#include "moc_archive_message_list.cpp"
