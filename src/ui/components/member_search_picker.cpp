/*
 * Filters a fixed list of members by the text of a search field and shows the matches as rows in a
 * scroll area, or a notice when there are none. Typing goes through setQuery, and the arrow keys
 * through eventFilter and mark; both end in rebuild, which recreates the rows. _shown maps a row's
 * position to its member, and _marked, the row buttons and pick all count in those positions, so
 * they hold only until the next filtering.
 */
#include "member_search_picker.h"

#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "elided_label.h"
#include "short_peer_id_suffix.h"
#include "tarvex_avatar.h"
#include "tarvex_pressable.h"
#include "tarvex_text_field.h"
#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/tarvex_ui_scale.h"

namespace tarvex {

namespace {

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

// A line in `style` that ends in an ellipsis when its width runs out.
ElidedLabel* pickerLine(const QString& full, const TextStyle& style, QWidget* parent) {
    // The minimum width of 1 and the Ignored policy let the layout squeeze the label below its
    // text's natural width; otherwise a long name would widen the row instead of being elided.
    auto* label = new ElidedLabel(full, parent);
    label->setFont(style.font());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, style.color);
    label->setPalette(palette);
    label->setMinimumWidth(1);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

}  // namespace

MemberSearchPicker::MemberSearchPicker(Options options, QWidget* parent)
    : QWidget(parent), _options(std::move(options)) {
    // Filled in once here, so rebuild can call nameOf without testing it. The static matches can
    // be called without a picker and has its own fallback.
    if (!_options.nameOf) _options.nameOf = [](const Member& m) { return text(m.displayName); };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    TarvexTextField::Options field;
    field.placeholder = QStringLiteral("Search members");
    field.prefixIcon = KitIcon::search;
    field.dense = true;
    field.onChanged = [this](const QString& value) { setQuery(value); };
    // Enter with nothing marked passes -1, which pick turns away.
    field.onSubmitted = [this](const QString&) { pick(_marked); };
    _field = new TarvexTextField(field, this);
    // The filter sees the editor's keys before the editor does, which lets Up and Down move the
    // mark while the focus stays in the text.
    _field->editor()->installEventFilter(this);
    column->addWidget(_field);
    column->addSpacing(8);

    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    _rows = new QWidget;
    _rows->setAutoFillBackground(false);
    _rowLayout = new QVBoxLayout(_rows);
    _rowLayout->setContentsMargins(0, 0, 0, 0);
    _rowLayout->setSpacing(0);
    _scroll->setWidget(_rows);
    column->addWidget(_scroll);

    const TarvexTheme& theme = TarvexTheme::of(this);
    _noMatch = pickerLine(QStringLiteral("No members match"),
                          TarvexTypography::bodySmall().withColor(theme.textSecondary), this);
    _noMatch->setAlignment(Qt::AlignCenter);
    _noMatch->setContentsMargins(0, 16, 0, 16);
    column->addWidget(_noMatch);
    // Comes last because rebuild uses the scroll area, the row layout and the notice made above.
    rebuild();
}

bool MemberSearchPicker::matches(const Member& member, const QString& query,
                                 const std::function<QString(const Member&)>& nameOf) {
    // Trimming and lower-casing happen on a copy: "  ANN " becomes "ann" and finds "Joanna", since
    // a match may lie anywhere in a candidate. A query of spaces alone becomes empty and passes
    // everybody.
    const QString q = query.trimmed().toLower();
    if (q.isEmpty()) return true;
    const QString candidates[] = {nameOf ? nameOf(member) : text(member.displayName), text(member.nickname),
                                  text(member.displayName), text(member.peerId)};
    for (const QString& candidate : candidates)
        if (candidate.toLower().contains(q)) return true;
    return false;
}

void MemberSearchPicker::setQuery(const QString& query) {
    if (query == _query) return;
    // Stored before the field is written: if setText reports the change back through onChanged,
    // the nested call finds the query equal and returns, so there is no second rebuild.
    _query = query;
    if (_field->text() != query) _field->setText(query);
    // Row positions change with the filter, so an old mark could point at another member.
    _marked = -1;
    rebuild();
}

QStringList MemberSearchPicker::shownPeerIds() const {
    QStringList ids;
    for (int i : _shown) ids << text(_options.members[i].peerId);
    return ids;
}

bool MemberSearchPicker::showsNoMatch() const {
    // Asks for the notice's own hidden flag, because isVisible() would also be false whenever the
    // picker or a parent of it is not on screen.
    return !_noMatch->isHidden();
}

TarvexPressable* MemberSearchPicker::row(int index) const {
    return index >= 0 && index < int(_rowViews.size()) ? _rowViews[index] : nullptr;
}

void MemberSearchPicker::rebuild() {
    // Rebuilt only from the search field's changes and keys, never from inside a row.
    for (TarvexPressable* view : _rowViews) delete view;
    _rowViews.clear();
    _shown.clear();
    // Members are taken in their given order, so _shown is ascending and the rows keep the
    // caller's order.
    for (int i = 0; i < int(_options.members.size()); ++i)
        if (matches(_options.members[i], _query, _options.nameOf)) _shown.push_back(i);

    const TarvexTheme& theme = TarvexTheme::of(this);
    int rowsHeight = 0;
    for (int shownIndex = 0; shownIndex < int(_shown.size()); ++shownIndex) {
        const Member& member = _options.members[_shown[shownIndex]];
        auto* content = new QWidget;
        auto* line = new QHBoxLayout(content);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        TarvexAvatar::Options avatar;
        avatar.peerId = text(member.peerId);
        avatar.size = 28;
        avatar.name = _options.nameOf(member);
        line->addWidget(new TarvexAvatar(avatar, content));
        auto* names = new QVBoxLayout;
        names->setSpacing(0);
        names->addWidget(pickerLine(_options.nameOf(member),
                                    TarvexTypography::body().withColor(theme.textPrimary), content));
        names->addWidget(pickerLine(shortPeerIdSuffix(text(member.peerId)),
                                    TarvexTypography::caption().withColor(theme.textMuted), content));
        line->addLayout(names, 1);
        if (_options.trailing) {
            // The builder may return null for a member, whose row then has no control at its end.
            if (QWidget* trailing = _options.trailing(member)) line->addWidget(trailing);
        }
        TarvexPressable::Options row;
        row.padding = QMargins(0, 8, 0, 8);
        row.noPressAnimation = true;
        row.buttonSemantics = false;
        row.semanticLabel = _options.nameOf(member);
        if (shownIndex == _marked) row.restColor = theme.surfaceAlt;
        // The captured position stays right because a change of _shown also replaces the rows that
        // hold it.
        if (_options.onPick) row.onTap = [this, shownIndex] { pick(shownIndex); };
        auto* view = new TarvexPressable(content, row, _rows);
        _rowLayout->addWidget(view);
        _rowViews.push_back(view);
        rowsHeight += view->sizeHint().height();
    }
    const bool none = _shown.empty();
    _scroll->setVisible(!none);
    _noMatch->setVisible(none);
    // The list is as high as its rows up to the scaled cap: with a cap of 300, three rows of 52
    // give 156, while ten rows give 300 and scroll.
    ZoomedMetrics::setMeasuredFixedHeight(_scroll, std::min(rowsHeight, KitScale::ipx(_options.maxHeight)));
    if (_marked >= 0) {
        if (TarvexPressable* marked = row(_marked)) _scroll->ensureWidgetVisible(marked, 0, 0);
    }
}

void MemberSearchPicker::mark(int index) {
    // With no rows the upper bound below would be -1, under the lower bound of 0, which std::clamp
    // does not allow.
    if (_shown.empty()) return;
    // The mark stops at both ends instead of wrapping. From -1, Down asks for 0 and Up asks for
    // -2, so either key marks the first row; Down on the last row changes nothing and skips the
    // rebuild.
    index = std::clamp(index, 0, int(_shown.size()) - 1);
    if (index == _marked) return;
    _marked = index;
    rebuild();
}

void MemberSearchPicker::pick(int index) {
    if (index < 0 || index >= int(_shown.size()) || !_options.onPick) return;
    // A copy: the pick may replace the picker's members.
    const Member member = _options.members[_shown[index]];
    _options.onPick(member);
}

bool MemberSearchPicker::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _field->editor() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Down) {
            mark(_marked + 1);
            // Returning true keeps the key from the editor. Other keys, Enter among them, go on to
            // the field, which reports a submit through onSubmitted.
            return true;
        }
        if (key == Qt::Key_Up) {
            mark(_marked - 1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace tarvex

#include "moc_member_search_picker.cpp"
