/*
 * Builds the news panel from two process-wide holders, the news feed and the update check, and
 * keeps no copy of either. A change in one of them runs rebuild, which retires the current content
 * widget and lays out a new one from the state they hold at that moment. The refresh control works
 * the other way: it starts both checks, and the panel shows what they found once the holders
 * report a change. Callbacks that may run after the panel is gone hold a QPointer to it and test
 * that first.
 */
#include "shell/dashboards/news_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "app/providers/network/news_notifier.h"
#include "ui/common/frame/dialog_parts.h"
#include "ui/common/dashboards/status_views.h"
#include "ui/common/frame/shell_glyph.h"
#include "theme/tarvex_theme.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_toast.h"
#include "ui/user_settings/update_controller.h"
#include "ui/user_settings/user_settings_dialog.h"
#include "ui/common/web_link.h"

namespace tarvex {

namespace {

// QColor::name() gives #rrggbb without alpha, so the border is opaque even for a translucent
// colour.
QLabel* badge(const QString& text, const QColor& color) {
    QLabel* label = textLabel(text, 11, color, 600);
    label->setStyleSheet(
        QStringLiteral("border: 1px solid %1; border-radius: 4px; padding: 1px 4px;").arg(color.name()));
    return label;
}

// The returned widget has no parent; the layout it is added to takes it over. Its texts are set
// once, so a changed post appears through a new entry from the next rebuild.
QWidget* postEntry(const NewsPost& post, const TarvexTheme& theme) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("newsPost"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(2);
    QLabel* title = dialogLine(post.title, 12, theme.textPrimary);
    // QLabel hands out its font as const, so the weight is changed on a copy and set back.
    QFont font = title->font();
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    title->setObjectName(QStringLiteral("newsTitle"));
    column->addWidget(title);
    column->addWidget(textLabel(post.date, 10, theme.textMuted));
    auto* body = new QLabel;
    body->setTextFormat(Qt::MarkdownText);
    body->setWordWrap(true);
    body->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // With this switched on, QLabel would open links itself and not emit linkActivated, so the
    // handler below would not run.
    body->setOpenExternalLinks(false);
    body->setText(post.body);
    // Links open in the browser only when they are http or https.
    QObject::connect(body, &QLabel::linkActivated, body, [](const QString& link) { openWebLink(link); });
    column->addWidget(body);
    return box;
}

}  // namespace

NewsPanel::NewsPanel(AppState& state, QWidget* parent) : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("newsPanel"));
    setMinimumHeight(140);
    setMaximumHeight(280);
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    // The order matters: _column exists before the connections because rebuild adds to it, and the
    // connections stand before ensureStarted so that a change reported while it starts is not
    // missed.
    connect(&NewsNotifier::instance(), &StateHolder::changed, this, &NewsPanel::rebuild);
    connect(&UpdateController::instance(), &UpdateController::changed, this, &NewsPanel::rebuild);
    NewsNotifier::instance().ensureStarted();
    // Fills the panel at once with whatever the holders have now, without waiting for their first
    // change.
    rebuild();
}

// The refresh of the news and the release manifest.
QWidget* NewsPanel::refreshControl() {
    // rebuild asks for a new control each time, since the previous one goes with the old content.
    QPointer<NewsPanel> self(this);
    auto* again = new TarvexPressable(
        new ShellGlyphView(ShellGlyph::refresh, 15, TarvexTheme::applicationTheme().textSecondary),
        {.onTap =
             [self] {
                 if (self) self->refresh();
             },
         .semanticLabel = QStringLiteral("Refresh news")});
    again->setObjectName(QStringLiteral("newsRefresh"));
    again->setCursor(Qt::PointingHandCursor);
    return again;
}

void NewsPanel::refresh() {
    QPointer<NewsPanel> self(this);
    startDetached([](QPointer<NewsPanel> self, AppState* state) -> QCoro::Task<void> {
        // QCoro tasks begin running when called, so both checks are under way before the first
        // co_await. Awaiting the feed before making the second call would hold the update check
        // back until the feed had answered.
        auto news = NewsNotifier::instance().refresh();
        auto updates = UpdateController::instance().checkForUpdates();
        const bool read = co_await news;
        co_await updates;
        // The panel may have been destroyed during the awaits, hence the test of self. The toast
        // depends on the feed alone; the outcome of the update check is not looked at here.
        if (self && !read)
            TarvexToast::show(self, QStringLiteral("Failed to fetch news. Check your connection"),
                              TarvexToastType::error);
    }(self, &_state));
}

void NewsPanel::rebuild() {
    // A rebuild can be set off from a tap on a child of this very content, for example when a new
    // address is stored. deleteLater keeps that child alive until its handler has returned; a
    // plain delete would destroy it in mid-call. Hiding the old content takes it out of the
    // layout's space at once, so old and new are not shown together.
    if (_content) {
        _content->hide();
        _content->deleteLater();
    }
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    const NewsState& news = NewsNotifier::instance().state();
    _content = new QWidget(this);
    auto* column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    NewsNotifier* holder = &NewsNotifier::instance();
    QPointer<NewsPanel> self(this);
    // Made before the branches because all three add it to the column; a new branch must add it
    // too, or the widget is left without an owner. The prompt reads the feed address at the tap,
    // not at build time, so it starts from the current one.
    auto* address = new TarvexPressable(
        textLabel(QStringLiteral("News address…"), 11, theme.textMuted),
        {.onTap =
             [self, holder] {
                 if (self)
                     promptFeedAddress(self, QStringLiteral("News address"), holder->state().feedUrl,
                                       [holder](QString a) { return holder->setFeedUrl(a); });
             },
         .semanticLabel = QStringLiteral("News address")});
    address->setObjectName(QStringLiteral("newsAddress"));
    // While the stored address is still being loaded, an empty one does not count as missing, and
    // one of the branches below is used instead. There is no refresh control here, as there is no
    // feed to ask.
    if (news.addressLoaded && news.feedUrl.isEmpty()) {
        QLabel* none = dialogLine(QStringLiteral("No news address set"), 12, theme.textSecondary);
        none->setObjectName(QStringLiteral("newsEmpty"));
        column->addWidget(none);
        column->addWidget(address, 0, Qt::AlignLeft);
    } else if (!news.posts.empty()) {
        QLabel* heading = textLabel(QStringLiteral("NEWS"), 10, theme.textSecondary, 600);
        column->addWidget(heading);
        // With five posts this adds entries 0 and 1; with one post the size test ends the loop
        // first.
        for (std::size_t i = 0; i < news.posts.size() && i < 2; ++i)
            column->addWidget(postEntry(news.posts[i], theme));
        auto* versions = new QHBoxLayout();
        const UpdateState& update = UpdateController::instance().state();
        auto* installed = new QVBoxLayout();
        installed->addWidget(textLabel(QStringLiteral("Installed"), 10, theme.textSecondary));
        QLabel* current = badge(QStringLiteral("v") + update.currentVersion, theme.textPrimary);
        current->setObjectName(QStringLiteral("installedVersion"));
        installed->addWidget(current);
        versions->addLayout(installed);
        // This is plain inequality, not an ordering of versions: with 1.4.0 installed, a manifest
        // naming 1.3.9 shows the pill just as one naming 1.5.0 does. Without a manifest there is
        // no pill.
        if (update.manifest && update.manifest->latest != update.currentVersion) {
            auto* latestBox = new QWidget;
            auto* latest = new QVBoxLayout(latestBox);
            latest->setContentsMargins(0, 0, 0, 0);
            auto* heading = new QHBoxLayout;
            heading->setSpacing(3);
            heading->addWidget(new ShellGlyphView(ShellGlyph::arrowUp, 10, theme.accent));
            heading->addWidget(textLabel(QStringLiteral("Latest"), 10, theme.accentText));
            heading->addStretch(1);
            latest->addLayout(heading);
            latest->addWidget(badge(QStringLiteral("v") + update.manifest->latest, theme.accent));
            // The address of the app state is copied so that the callback need not reach it
            // through the panel; the state itself must outlive the panel.
            AppState* s = &_state;
            auto* open = new TarvexPressable(
                latestBox, {.onTap =
                                [self, s] {
                                    if (self)
                                        showUserSettingsDialog(self, *s, nullptr, {.openUpdatesTab = true});
                                },
                            .semanticLabel = QStringLiteral("Latest")});
            open->setObjectName(QStringLiteral("latestVersion"));
            open->setCursor(Qt::PointingHandCursor);
            versions->addWidget(open);
        }
        versions->addStretch(1);
        versions->addWidget(refreshControl());
        column->addLayout(versions);
        column->addWidget(address, 0, Qt::AlignLeft);
    } else {
        // An address whose feed holds no posts (or could not be read yet) says so.
        auto* row = new QHBoxLayout();
        QLabel* none = dialogLine(QStringLiteral("No news posts yet"), 12, theme.textSecondary);
        none->setObjectName(QStringLiteral("newsEmpty"));
        row->addWidget(none, 1);
        row->addWidget(refreshControl());
        column->addLayout(row);
        column->addWidget(address, 0, Qt::AlignLeft);
    }
    // Takes up the spare height, so short content stays at the top of the panel's 140 pixel
    // minimum.
    column->addStretch(1);
    _column->addWidget(_content);
}

}  // namespace tarvex

#include "moc_news_panel.cpp"
