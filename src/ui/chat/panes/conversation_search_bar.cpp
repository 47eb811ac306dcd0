#include "conversation_search_bar.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/detached_task.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_ui_scale.h"
#include "theme/kit_scale.h"

namespace tarvex {

namespace {

// A tile: the sender and the time on the first line, two lines of text below.
QWidget* resultTile(const SearchHit& hit, std::function<void()> onTap, QWidget* parent) {
    const TarvexTheme& theme = TarvexTheme::of(parent);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(8, 6, 8, 6);
    column->setSpacing(2);
    auto* head = new QLabel(QStringLiteral("<b>%1</b>&nbsp;&nbsp;&nbsp;<span style='color:%2'>%3</span>")
                                .arg(hit.senderName.toHtmlEscaped(), theme.textSecondary.name(),
                                     hit.timestamp.toLocalTime().toString(QStringLiteral("HH:mm"))));
    head->setTextFormat(Qt::RichText);
    QFont headFont = TarvexTypography::caption().withSize(11).font();
    head->setFont(headFont);
    column->addWidget(head);
    auto* text = new QLabel;
    text->setWordWrap(true);
    text->setFont(TarvexTypography::body().withSize(13).font());
    const QFontMetrics fm(text->font());
    // At most two lines: the text elided to two widths' worth.
    text->setText(fm.elidedText(hit.text.simplified(), Qt::ElideRight, 2 * 300));
    ZoomedMetrics::setMeasuredMaximumHeight(text, 2 * fm.lineSpacing() + 2);
    column->addWidget(text);
    TarvexPressable::Options options;
    options.onTap = std::move(onTap);
    options.cornerRadius = 4;
    options.restColor = theme.surfaceAlt;
    options.semanticLabel = hit.senderName + QStringLiteral(": ") + hit.text;
    return new TarvexPressable(body, options, parent);
}

}  // namespace

ConversationSearchBar::ConversationSearchBar(Search search, QWidget* parent)
    : QWidget(parent), _search(std::move(search)) {
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(6);
    _field = new QLineEdit(this);
    _field->setClearButtonEnabled(true);
    _field->installEventFilter(this);
    column->addWidget(_field);
    _noResults = new QLabel(QStringLiteral("No results"), this);
    _noResults->setObjectName(QStringLiteral("searchNoResults"));
    _noResults->setFont(TarvexTypography::body().withSize(13).font());
    {
        QPalette palette = _noResults->palette();
        palette.setColor(QPalette::WindowText, TarvexTheme::of(this).textSecondary);
        _noResults->setPalette(palette);
    }
    _noResults->setContentsMargins(4, 2, 4, 2);
    _noResults->setVisible(false);
    column->addWidget(_noResults);
    _scroll = new QScrollArea(this);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list = new QWidget;
    _column = new QVBoxLayout(_list);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(4);
    _scroll->setWidget(_list);
    _scroll->setVisible(false);
    column->addWidget(_scroll);
    connect(_field, &QLineEdit::textChanged, this, &ConversationSearchBar::onTextChanged);
}

void ConversationSearchBar::setPlaceholder(const QString& text) {
    _field->setPlaceholderText(text);
}

void ConversationSearchBar::clear() {
    ++_serial;
    {
        const QSignalBlocker quiet(_field);
        _field->clear();
    }
    showResults({}, false);
}

void ConversationSearchBar::choose(int index) {
    if (index < 0 || index >= int(_results.size())) return;
    const SearchHit hit = _results[std::size_t(index)];
    emit chosen(hit);
}

void ConversationSearchBar::onTextChanged(const QString& text) {
    const QString query = text.trimmed();
    const quint64 serial = ++_serial;
    if (query.isEmpty()) {
        showResults({}, false);
        return;
    }
    QPointer<ConversationSearchBar> self(this);
    startDetached([](QPointer<ConversationSearchBar> self, Search search, QString query,
                     quint64 serial) -> QCoro::Task<void> {
        std::vector<SearchHit> hits;
        try {
            auto asking = search(query);
            hits = co_await asking;
        } catch (const std::exception&) {
            // A failed search keeps the results shown before.
            co_return;
        }
        // A newer question was asked meanwhile (or the bar was cleared): its answer decides.
        if (!self || self->_serial != serial) co_return;
        self->showResults(std::move(hits), true);
    }(self, _search, query, serial));
}

void ConversationSearchBar::showResults(std::vector<SearchHit> results, bool answered) {
    _results = std::move(results);
    // Later, not now: the tap that chose a match may still run inside its tile.
    while (QLayoutItem* item = _column->takeAt(0)) {
        if (QWidget* tile = item->widget()) {
            tile->hide();
            tile->deleteLater();
        }
        delete item;
    }
    for (int i = 0; i < int(_results.size()); ++i) {
        QWidget* tile = resultTile(
            _results[std::size_t(i)], [this, i] { choose(i); }, _list);
        _column->addWidget(tile);
        // Shown now, not on the layout's later turn: a hidden tile adds nothing to the list's height,
        // and results replacing shown ones would leave the list no height at all.
        tile->show();
    }
    _column->addStretch();
    _scroll->setVisible(!_results.empty());
    _noResults->setVisible(answered && _results.empty());
    fitResults();
}

// The list as tall as its tiles are at the width they get: a wrapped text's own guess is taller
// than it lies on one line, which left a blank band under the last match.
void ConversationSearchBar::fitResults() {
    if (_results.empty()) return;
    const QMargins margins = layout()->contentsMargins();
    const int width = std::max(1, contentsRect().width() - margins.left() - margins.right());
    const int height =
        _column->hasHeightForWidth() ? _column->totalHeightForWidth(width) : _list->sizeHint().height();
    ZoomedMetrics::setMeasuredFixedHeight(_scroll, std::min(KitScale::ipx(kMaxResultsHeight), height));
}

bool ConversationSearchBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _field && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        emit closeRequested();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ConversationSearchBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (event->oldSize().width() != width()) fitResults();
}

}  // namespace tarvex

#include "moc_conversation_search_bar.cpp"
