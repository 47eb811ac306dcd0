/*
 * Shows the guides as a searchable list of modules or as one opened lesson. The public methods
 * change one piece of state (query, lesson or expanded ids) and then call rebuild(), which is also
 * run when the guides notifier reports a change. rebuild() reads that state and draws a loading
 * line, a failure with a retry, the lesson page or the lists. Between two list views the header
 * and search field are kept and just the body beneath them is replaced; in the other cases the
 * whole column is emptied first. Tap callbacks that reach the panel hold it through a QPointer.
 */
#include "ui/common/dashboards/help_panel.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/common/frame/bare_scroll_area.h"
#include "app/providers/app_state.h"
#include "ui/common/frame/dialog_parts.h"
#include "theme/tarvex_theme.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/common/web_link.h"

namespace tarvex {

namespace {

QLabel* markdown(const QString& text, const TarvexTheme& theme) {
    auto* label = new QLabel;
    label->setTextFormat(Qt::MarkdownText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // With this on, Qt would open the address itself and not emit linkActivated; with it off, a
    // click reaches the handler below.
    label->setOpenExternalLinks(false);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, theme.textPrimary);
    palette.setColor(QPalette::Link, theme.accentText);
    label->setPalette(palette);
    label->setText(text);
    QObject::connect(label, &QLabel::linkActivated, label, [](const QString& link) { openWebLink(link); });
    return label;
}

// A picture named by the manifest, read only from the packaged assets folder: an absolute path or
// one that climbs out of it gives nothing (the placeholder shows).
QPixmap packagedPicture(const QString& media) {
    const QDir assets(GuidesNotifier::instance().assetsFolder());
    // cleanPath resolves ".." in the text before the prefix test. The slash added to the prefix
    // matters too: with assets in "/a/assets", the name "../assets2/x.png" becomes
    // "/a/assets2/x.png", which starts with "/a/assets" but not with "/a/assets/".
    const QString path = QDir::cleanPath(assets.absoluteFilePath(media));
    if (QDir::isAbsolutePath(media) || !path.startsWith(QDir::cleanPath(assets.absolutePath()) + u'/'))
        return QPixmap();
    return QPixmap(path);
}

// Drops what the layout holds, the widgets of its nested rows (the header) too.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Hidden at once so that it disappears before the new content shows, but deleted
            // later: the rebuild may run inside this widget's own tap callback, as with the
            // lesson's Back button.
            w->hide();
            w->deleteLater();
        }
        // A nested layout is its own layout item. It must be emptied before the delete below, or
        // its widgets would stay behind on the panel.
        if (QLayout* nested = item->layout()) clearLayout(nested);
        delete item;
    }
}

}  // namespace

HelpResourceCenter::HelpResourceCenter(std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), _onClose(std::move(onClose)) {
    setObjectName(QStringLiteral("helpResourceCenter"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(12, 12, 12, 12);
    // Connected before loading starts, so a change reported during ensureLoaded() is not missed.
    // The rebuild() at the end draws the present state even if no change is reported.
    connect(&GuidesNotifier::instance(), &StateHolder::changed, this, &HelpResourceCenter::rebuild);
    GuidesNotifier::instance().ensureLoaded();
    rebuild();
}

// Keeps the field and _query in step from both sides. A call from code first writes the field,
// whose hook calls again with equal text and then stores the query. While no field exists, as with
// a lesson open, the query is stored directly and the next field starts with it.
void HelpResourceCenter::setQuery(const QString& query) {
    if (_search && _search->text() != query) {
        _search->setText(query);  // its change hook comes back here
        return;
    }
    // Ends the round trip: an unchanged query causes no rebuild.
    if (_query == query) return;
    _query = query;
    rebuild();
}

// Keeps a copy, so the open lesson depends neither on the tapped row nor on the manifest; a change
// of the guides redraws this copy.
void HelpResourceCenter::openLesson(const GuidesLesson& lesson) {
    _lesson = lesson;
    rebuild();
}

// The query and the expanded modules are untouched, so the lists come back as they were left.
void HelpResourceCenter::closeLesson() {
    _lesson.reset();
    rebuild();
}

void HelpResourceCenter::toggleModule(const QString& id) {
    if (_expanded.contains(id))
        _expanded.remove(id);
    else
        _expanded.insert(id);
    rebuild();
}

void HelpResourceCenter::rebuild() {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    const GuidesState& st = GuidesNotifier::instance().state();
    GuidesNotifier* holder = &GuidesNotifier::instance();
    QPointer<HelpResourceCenter> self(this);
    // False while the manifest is missing or a lesson is open; both views take the whole column,
    // search field included.
    const bool showLists = st.manifest && !_lesson;
    // The search field stays while the lists show, so typing keeps its focus.
    if (!showLists || !_search) {
        clearLayout(_column);
        // Both widgets were just scheduled for deletion. Clearing the pointers makes the next list
        // view build new ones and lets setQuery() skip the field.
        _search = nullptr;
        _body = nullptr;
    }
    if (!st.loaded) {
        _column->addWidget(textLabel(QStringLiteral("Loading…"), 12, theme.textSecondary), 0,
                           Qt::AlignCenter);
        return;
    }
    // Loading has ended without a manifest, so this is the failure case. The retry talks to the
    // notifier alone, and its change signal brings the panel back here.
    if (!st.manifest) {
        QLabel* failed =
            dialogLine(QStringLiteral("Couldn't load the help content."), 13, theme.textSecondary);
        failed->setObjectName(QStringLiteral("guidesError"));
        _column->addWidget(failed);
        auto* again = new TarvexPressable(
            textLabel(QStringLiteral("Try again"), 12, theme.accentText, 600),
            {.onTap = [holder] { holder->reload(); }, .semanticLabel = QStringLiteral("Try again")});
        again->setObjectName(QStringLiteral("guidesRetry"));
        _column->addWidget(again, 0, Qt::AlignLeft);
        _column->addStretch(1);
        return;
    }
    const GuidesManifest& manifest = *st.manifest;
    // Done once in the panel's life: without the flag, collapsing the first module would be undone
    // by the rebuild that follows. An empty manifest leaves the flag unset, so a later one with
    // modules still gets its first module opened.
    if (!_firstModuleOpened && !manifest.modules.empty()) {
        _firstModuleOpened = true;
        _expanded.insert(manifest.modules.front().id);
    }
    if (_lesson) {
        _column->addWidget(lessonView(*_lesson), 1);
        return;
    }
    // Reached with a field in place when the lists are merely refreshed; the header, field and
    // body holder are then reused.
    if (!_search) {
        auto* header = new QHBoxLayout();
        header->addWidget(textLabel(QStringLiteral("Help"), 16, theme.textPrimary, 600));
        header->addStretch(1);
        if (_onClose) {
            auto* close = new TarvexPressable(textLabel(QStringLiteral("✕"), 14, theme.textSecondary),
                                              {.onTap =
                                                   [self] {
                                                       if (self && self->_onClose) self->_onClose();
                                                   },
                                               .semanticLabel = QStringLiteral("Close")});
            close->setObjectName(QStringLiteral("helpClose"));
            close->setToolTip(QStringLiteral("Close"));
            header->addWidget(close);
        }
        _column->addLayout(header);
        _search = new TarvexTextField({.placeholder = QStringLiteral("Search help…"),
                                       .onChanged =
                                           [self](const QString& text) {
                                               if (self) self->setQuery(text);
                                           },
                                       .dense = true,
                                       .prefixIcon = KitIcon::search});
        _search->setObjectName(QStringLiteral("guidesSearch"));
        // The kept query is already `_query`: its change hook returns at once.
        _search->setText(_query);
        _column->addWidget(_search);
        // A holder of its own for the lists, so that they can be replaced without touching the
        // header and the search field above.
        auto* holderBox = new QWidget(this);
        auto* holderLayout = new QVBoxLayout(holderBox);
        holderLayout->setContentsMargins(0, 0, 0, 0);
        _column->addWidget(holderBox, 1);
        _body = holderBox;
    }
    // The cast relies on the QVBoxLayout given to the holder when it was made.
    clearLayout(static_cast<QVBoxLayout*>(_body->layout()));
    static_cast<QVBoxLayout*>(_body->layout())->addWidget(lists(manifest), 1);
}

QWidget* HelpResourceCenter::lists(const GuidesManifest& manifest) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    BareScroll scroll = bareScrollArea(nullptr, QBoxLayout::TopToBottom);
    QBoxLayout* column = scroll.layout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    QPointer<HelpResourceCenter> self(this);
    // One tappable lesson row, shared by the search results and the opened modules; the indent is
    // 16 for a result and 24 below a module.
    const auto lessonRow = [self, &theme](const GuidesLesson& lesson, int indent) {
        auto* content = new QWidget;
        auto* row = new QHBoxLayout(content);
        row->setContentsMargins(indent, 4, 4, 4);
        QLabel* id = textLabel(lesson.id, 11, theme.accentText);
        id->setFixedWidth(30);
        row->addWidget(id);
        QLabel* title = dialogLine(lesson.title, 13, theme.textPrimary);
        row->addWidget(title, 1);
        auto* pressable = new TarvexPressable(content, {.onTap =
                                                            [self, lesson] {
                                                                if (self) self->openLesson(lesson);
                                                            },
                                                        .cornerRadius = 6,
                                                        .semanticLabel = lesson.title});
        pressable->setObjectName(QStringLiteral("lesson:") + lesson.title);
        return pressable;
    };
    // A query of nothing but spaces counts as none and shows the modules.
    if (!_query.trimmed().isEmpty()) {
        // Results form a flat list without module headers. The expanded set is not changed, so
        // clearing the query restores the earlier view.
        const auto found = searchGuides(manifest, _query);
        if (found.empty()) {
            QLabel* none = dialogLine(QStringLiteral("No help articles match that"), 12, theme.textSecondary);
            none->setObjectName(QStringLiteral("guidesNoMatch"));
            column->addWidget(none);
        }
        for (const GuidesLesson& l : found) column->addWidget(lessonRow(l, 16));
    } else {
        if (manifest.modules.empty()) {
            QLabel* none = dialogLine(QStringLiteral("No guides published yet"), 12, theme.textSecondary);
            none->setObjectName(QStringLiteral("guidesNone"));
            column->addWidget(none);
        }
        for (const GuidesModule& m : manifest.modules) {
            // Lesson rows are created for open modules alone; toggling a module therefore needs
            // the rebuild that toggleModule() does.
            const bool open = _expanded.contains(m.id);
            auto* content = new QWidget;
            auto* row = new QHBoxLayout(content);
            row->setContentsMargins(4, 6, 4, 6);
            auto* texts = new QVBoxLayout();
            texts->addWidget(textLabel(m.title, 13, theme.textPrimary, 600));
            if (m.subtitle) texts->addWidget(textLabel(*m.subtitle, 11, theme.textSecondary));
            row->addLayout(texts, 1);
            row->addWidget(
                textLabel(open ? QStringLiteral("▾") : QStringLiteral("▸"), 13, theme.textSecondary));
            auto* header = new TarvexPressable(content, {.onTap =
                                                             [self, id = m.id] {
                                                                 if (self) self->toggleModule(id);
                                                             },
                                                         .cornerRadius = 6,
                                                         .semanticLabel = m.title});
            header->setObjectName(QStringLiteral("module:") + m.title);
            column->addWidget(header);
            if (open)
                for (const GuidesLesson& l : m.lessons) column->addWidget(lessonRow(l, 24));
        }
    }
    column->addStretch(1);
    return scroll.area;
}

// The header with the Back button stays outside the scroll area, so it remains in reach while the
// sections scroll.
QWidget* HelpResourceCenter::lessonView(const GuidesLesson& lesson) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    auto* header = new QHBoxLayout();
    QPointer<HelpResourceCenter> self(this);
    auto* back = new TarvexPressable(textLabel(QStringLiteral("←"), 16, theme.textPrimary),
                                     {.onTap =
                                          [self] {
                                              if (self) self->closeLesson();
                                          },
                                      .semanticLabel = QStringLiteral("Back")});
    back->setObjectName(QStringLiteral("lessonBack"));
    header->addWidget(back);
    QLabel* title = dialogLine(lesson.title, 15, theme.textPrimary);
    title->setObjectName(QStringLiteral("lessonTitle"));
    header->addWidget(title, 1);
    column->addLayout(header);
    BareScroll scroll = bareScrollArea(page, QBoxLayout::TopToBottom);
    QBoxLayout* sections = scroll.layout;
    sections->setSpacing(16);
    for (const GuidesSection& s : lesson.sections) {
        // Pictures come from the application's own assets only; a missing one shows a placeholder.
        if (s.media) {
            const QPixmap picture = packagedPicture(*s.media);
            QLabel* image =
                picture.isNull() ? textLabel(QStringLiteral("🖼"), 20, theme.textSecondary) : new QLabel;
            // Scaled to 48 pixels in height with the width following: a picture of 400 by 200 is
            // shown as 96 by 48. Smaller pictures are enlarged.
            if (!picture.isNull()) image->setPixmap(picture.scaledToHeight(48, Qt::SmoothTransformation));
            sections->addWidget(image, 0, Qt::AlignLeft);
        }
        QLabel* text = markdown(s.text, theme);
        text->setObjectName(QStringLiteral("lessonText"));
        sections->addWidget(text);
    }
    sections->addStretch(1);
    column->addWidget(scroll.area, 1);
    return page;
}

}  // namespace tarvex

#include "moc_help_panel.cpp"
