/*
 * Builds the About page's sections once and keeps two of them live. The relay card and the news
 * list are emptied and refilled from the current state on each change signal from their holders,
 * while the other sections stay as the constructor made them. Taps open an overlay: a news card
 * leads to a dialog, a legal button to a bottom sheet, and both show their text in the same kind
 * of link-aware text view. The layout members must exist before the first rebuild, since both
 * rebuilds write straight into them. Callbacks that may outlive their widget hold it through a
 * QPointer and do nothing once it is gone.
 */
#include "ui/phone/settings/phone_about_page.h"

#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSysInfo>
#include <QTextBrowser>
#include <QTextLayout>
#include <QVBoxLayout>

#include "app/providers/app_state.h"
#include "app/providers/network/news_notifier.h"
#include "app/providers/network/relay_network_notifier.h"
#include "ui/common/web_link.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/tarvex_button.h"
#include "ui/phone/phone_parts.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/status_dot.h"
#include "ui/phone/mobile_shell.h"
#include "ui/phone/phone_sheet.h"
#include "ui/phone/settings/mobile_settings_tab.h"
#include "ui/phone/settings/phone_settings_parts.h"
#include "ui/user_settings/about_section.h"
#include "ui/user_settings/network_section.h"
#include "ui/user_settings/settings_controls.h"
#include "ui/user_settings/update_controller.h"
#include "tarvex/program_files.h"

namespace tarvex {

namespace {

// Upper bound on the cards built per refill: a feed of five posts gives three cards, a feed of two
// gives two.
constexpr int kNewsCardsShown = 3;

// Wrapped text of at most `lines` lines at its width, the last one ending in an ellipsis when
// more is left.
class PhoneClampedLabel : public QLabel {
  public:
    // Starts with the whole text, because the width is not known yet; the cut is made in
    // resizeEvent.
    PhoneClampedLabel(const QString& text, int lines) : _full(text), _lines(lines) {
        setWordWrap(true);
        setText(text);
    }

  protected:
    // Cuts again from the full text on each resize, so a label that grows wider gets words back.
    // The comparison with text() matters: setText can change the size hint and bring another
    // resize, and without the check an unchanged text would be set again each time.
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        const QString clamped = clampedTo(width());
        if (clamped != text()) setText(clamped);
    }

  private:
    // Lays the full text out at `width` only to count its lines and to find where the last shown
    // one begins; nothing is painted from this layout. A text that fits is returned whole, and so
    // is any text while the width is still zero.
    QString clampedTo(int width) const {
        if (width <= 0) return _full;
        QTextLayout layout(_full, font());
        layout.beginLayout();
        int end = 0;
        int count = 0;
        // The width must be set on each line before the next one is created, as it decides where
        // the next line starts.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            if (++count == _lines) end = line.textStart();
        }
        layout.endLayout();
        if (count <= _lines) return _full;
        // The lines before the last shown one, then the rest cut to one line.
        return _full.left(end) + fontMetrics().elidedText(_full.mid(end), Qt::ElideRight, width);
    }

    // The uncut text, never overwritten; text() may hold only the shortened form.
    QString _full;
    int _lines;
};

// A label and its value on one line, 8 px above and below.
QWidget* aboutInfoRow(const QString& label, const QString& value) {
    // The stretch between the two labels pushes the value to the right edge. Only the value gets
    // an object name, built from the label, such as "aboutInfo:Version".
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 8, 0, 8);
    line->addWidget(phoneLabel(label, TarvexTypography::body(), &TarvexTheme::textSecondary, nullptr));
    line->addStretch(1);
    QLabel* shown = phoneLabel(value, TarvexTypography::body(), &TarvexTheme::textPrimary, nullptr);
    shown->setObjectName(QStringLiteral("aboutInfo:") + label);
    line->addWidget(shown);
    return row;
}

// Stacks the logo, the name and the tagline, each centred on its own, so their different widths
// don't matter.
QWidget* aboutHeader() {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* logo = new QLabel;
    const QPixmap image(program_files::assetPath(QStringLiteral("tarvex_logo_rounded.png")));
    // An image that fails to load leaves the label empty. The fixed size set next still reserves
    // the 96 px square, so the name below stays in the same place either way.
    if (!image.isNull()) logo->setPixmap(image.scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    logo->setFixedSize(96, 96);
    column->addWidget(logo, 0, Qt::AlignHCenter);
    QLabel* name =
        phoneLabel(QStringLiteral("Tarvex"), TarvexTypography::display(), &TarvexTheme::accentText, nullptr);
    column->addWidget(name, 0, Qt::AlignHCenter);
    column->addWidget(phoneLabel(QStringLiteral("Encrypted, distributed messaging"),
                                 TarvexTypography::bodySmall(), &TarvexTheme::textSecondary, nullptr),
                      0, Qt::AlignHCenter);
    return box;
}

// Returns the pressable, not the card inside it: the pressable carries the tap, the semantic label
// and the object name that newsCards() looks for.
QWidget* aboutNewsCard(const NewsPost& post) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    auto* card = new PhoneSettingsCard;
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    PhoneElidedLabel* title = phoneElidedLabel(
        post.title, TarvexTypography::body().withSize(13).withWeight(600), &TarvexTheme::textPrimary);
    // The title takes all the spare width and is elided when too long, so the date keeps its full
    // text.
    top->addWidget(title, 1);
    top->addWidget(phoneLabel(post.date, TarvexTypography::caption().withSize(11),
                              &TarvexTheme::textSecondary, nullptr));
    card->column()->setSpacing(4);
    card->column()->addLayout(top);
    auto* teaser = new PhoneClampedLabel(newsTeaser(post.body), 4);
    teaser->setObjectName(QStringLiteral("newsTeaser"));
    // Set after construction but before the card is laid out. The clamp measures with font() at
    // resize time, so it counts lines in this font and not in the default one.
    teaser->setFont(TarvexTypography::body().withSize(12).font());
    QPalette palette = teaser->palette();
    palette.setColor(QPalette::WindowText, theme.textSecondary);
    teaser->setPalette(palette);
    card->column()->addWidget(teaser);
    QPointer<PhoneSettingsCard> where(card);
    // The tap handler copies the post, because the reference passed in points into the feed's
    // state, which may have changed by the time of a tap. The card is held weakly and serves as
    // the dialog's context.
    auto* pressable = new TarvexPressable(card, {.onTap =
                                                     [where, post] {
                                                         if (where) showPhoneNewsDialog(where, post);
                                                     },
                                                 .cornerRadius = theme.radiusMd,
                                                 .restColor = QColor(0, 0, 0, 0),
                                                 .semanticLabel = post.title});
    pressable->setObjectName(QStringLiteral("newsCard:") + post.title);
    return pressable;
}

TarvexButton* aboutLegalButton(KitIcon icon, const QString& label, std::function<void()> onPress) {
    auto* button = new TarvexButton(label, TarvexButtonVariant::ghost, std::move(onPress));
    button->setIcon(icon);
    button->setObjectName(QStringLiteral("legal:") + label);
    return button;
}

// fromUtf16 gets no length here, so the constant has to be zero-terminated.
QWidget* noCommunityPages() {
    QLabel* line = phoneLabel(QString::fromUtf16(kNoCommunityPagesText), TarvexTypography::body(),
                              &TarvexTheme::textSecondary, nullptr);
    line->setWordWrap(true);
    line->setObjectName(QStringLiteral("aboutNoCommunityPages"));
    return line;
}

QWidget* aboutButtonColumn(const std::vector<QWidget*>& buttons) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // The stretch after each button keeps it at its natural width on the left; alone in the column
    // it could be widened to the whole page.
    for (QWidget* button : buttons) column->addWidget(settingsRow({button, settingsStretch()}));
    return box;
}

// A frameless text view whose links open in the browser (web addresses only).
QTextBrowser* phoneDocumentView(const QString& name) {
    auto* view = new QTextBrowser;
    view->setObjectName(name);
    view->setFrameShape(QFrame::NoFrame);
    // With this off, QTextBrowser doesn't try to load a clicked link into itself, which would
    // replace the document being read. It still emits anchorClicked, and the handler below passes
    // the address on.
    view->setOpenLinks(false);
    QObject::connect(view, &QTextBrowser::anchorClicked, view,
                     [](const QUrl& url) { openWebLink(url.toString()); });
    return view;
}

}  // namespace

// Works through a fixed chain of replacements. "## Hi" followed by a line "- **a** b" loses its
// heading mark, then the bold stars, then has its dash replaced, and ends as "Hi" over "• a b".
QString newsTeaser(const QString& body) {
    using Pattern = QRegularExpression;
    QString text = body;
    text.replace(Pattern(QStringLiteral("^#{1,6}\\s+"), Pattern::MultilineOption), QString());
    // Bold goes before italic, so the double stars are gone by the time single ones are matched.
    // The lookarounds in the italic pattern also keep it from taking one star out of a remaining
    // pair.
    text.replace(Pattern(QStringLiteral("\\*\\*(.+?)\\*\\*")), QStringLiteral("\\1"));
    text.replace(Pattern(QStringLiteral("(?<!\\*)\\*(?!\\*)(.+?)(?<!\\*)\\*(?!\\*)")), QStringLiteral("\\1"));
    text.replace(Pattern(QStringLiteral("`(.+?)`")), QStringLiteral("\\1"));
    // Matches blanks and tabs rather than any white space: `\s` also covers line breaks, so the
    // match could begin on an empty line above an item and swallow it.
    text.replace(Pattern(QStringLiteral("^[ \\t]*[-*][ \\t]+"), Pattern::MultilineOption),
                 QStringLiteral("• "));
    // Keeps the link's words and drops its target: "[notes](address)" becomes "notes".
    text.replace(Pattern(QStringLiteral("\\[(.+?)\\]\\((.+?)\\)")), QStringLiteral("\\1"));
    return text.trimmed();
}

PhoneAboutPage::PhoneAboutPage(AppState& state, QWidget* parent) : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("phoneAboutPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // Read once here, so the row shows the version known when the page was built; an empty one is
    // shown as "unknown".
    const QString version = UpdateController::instance().state().currentVersion;
    auto* info = new QWidget;
    auto* infoRows = new QVBoxLayout(info);
    infoRows->setContentsMargins(0, 0, 0, 0);
    infoRows->setSpacing(0);
    infoRows->addWidget(
        aboutInfoRow(QStringLiteral("Version"), version.isEmpty() ? QStringLiteral("unknown") : version));
    infoRows->addWidget(aboutInfoRow(QStringLiteral("Platform"), QSysInfo::kernelType().toLower()));
    auto* relay = new PhoneSettingsCard;
    // Only the card's column is kept, since rebuildRelay() replaces what is in it and never the
    // card itself.
    _relayColumn = relay->column();
    _news = new QWidget;
    _newsColumn = new QVBoxLayout(_news);
    _newsColumn->setContentsMargins(0, 0, 0, 0);
    _newsColumn->setSpacing(12);
    // Shared by the three legal buttons, which use the page as the context of the sheet they open.
    QPointer<PhoneAboutPage> self(this);
    QWidget* legal = aboutButtonColumn(
        {aboutLegalButton(KitIcon::shield, QStringLiteral("Privacy Policy"),
                          [self] {
                              if (self)
                                  showPhoneLegalSheet(self, QStringLiteral("Privacy Policy"),
                                                      QStringLiteral("legal/PRIVACY_POLICY.md"));
                          }),
         aboutLegalButton(KitIcon::info, QStringLiteral("Terms of Use"),
                          [self] {
                              if (self)
                                  showPhoneLegalSheet(self, QStringLiteral("Terms of Use"),
                                                      QStringLiteral("legal/TERMS_OF_USE.md"));
                          }),
         aboutLegalButton(KitIcon::copy, QStringLiteral("Open-Source Licenses"), [self] {
             if (self)
                 showPhoneDocumentSheet(self, QStringLiteral("Open-Source Licenses"),
                                        openSourceLicensesText(), false);
         })});
    QWidget* list = phoneSettingsList(
        {aboutHeader(), phoneSettingsSection(QStringLiteral("Info"), info),
         phoneSettingsSection(QStringLiteral("Relay"), relay),
         phoneSettingsSection(QStringLiteral("News"), _news),
         phoneSettingsSection(QStringLiteral("Contact"), aboutButtonColumn(aboutContactButtons())),
         phoneSettingsSection(QStringLiteral("Follow & Support"), noCommunityPages()),
         phoneSettingsSection(QStringLiteral("Legal"), legal)});
    column->addWidget(list);
    // The relay's figures while the Settings tab is the shown one, zero figures otherwise.
    for (StateHolder* holder : std::initializer_list<StateHolder*>{
             &state.relayNetworkProvider(), &state.relayDomainProvider(), &mobileTabProvider()})
        connect(holder, &StateHolder::changed, this, &PhoneAboutPage::rebuildRelay);
    // The signals report later changes only, so the first fill is made by hand. The shown tab is
    // among the sources because phoneRelayFigures() depends on it.
    rebuildRelay();
    NewsNotifier& news = NewsNotifier::instance();
    connect(&news, &StateHolder::changed, this, &PhoneAboutPage::rebuildNews);
    // Comes after the connection, so a change signalled during the start is not missed. The
    // rebuild that follows shows whatever state is there already, such as a feed loaded earlier.
    news.ensureStarted();
    rebuildNews();
}

QList<QWidget*> PhoneAboutPage::newsCards() const {
    QList<QWidget*> cards;
    // Cards are direct children of `_news`, because a layout parents its widgets to the widget it
    // is set on. The name prefix leaves out the "newsLoading" and "newsEmpty" labels that share
    // this column.
    for (QWidget* child : _news->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (child->objectName().startsWith(QLatin1String("newsCard:")) && !child->isHidden()) cards << child;
    return cards;
}

// Throws the old row and meters away and builds new ones, so no pointer to a widget in this column
// may be kept across calls.
void PhoneAboutPage::rebuildRelay() {
    clearPhoneLayout(_relayColumn);
    const RelayStats stats = phoneRelayFigures(_state);
    auto* top = new QWidget;
    auto* row = new QHBoxLayout(top);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // Fresh figures get a fixed colour that is the same in each theme; otherwise the dot takes the
    // theme's secondary text colour.
    auto* dot = new StatusDot(
        stats.isFresh() ? ThemeInk::fixed(QColor(0xFF4CAF50)) : ThemeInk(&TarvexTheme::textSecondary), 8);
    dot->setObjectName(QStringLiteral("aboutRelayDot"));
    row->addWidget(dot);
    // The relay in use, as the Network page names it (the built-in one while none is saved).
    const QString domain = _state.relayDomainProvider().state();
    row->addWidget(
        phoneElidedLabel(domain.isEmpty() ? defaultRelayDomain() : domain,
                         TarvexTypography::body().withSize(13).withWeight(500), &TarvexTheme::textPrimary),
        1);
    QLabel* online = phoneLabel(QString::number(stats.onlineUsers) + QStringLiteral(" online"),
                                TarvexTypography::caption().withSize(11).withWeight(600),
                                &TarvexTheme::accentText, nullptr);
    online->setObjectName(QStringLiteral("aboutRelayOnline"));
    row->addWidget(online);
    _relayColumn->addWidget(top);
    _relayColumn->addSpacing(4);
    addRelayMeters(_relayColumn, stats);
}

// Shows one of three things: the loading line, the empty line or the cards. `loaded` is tested
// first, because an empty list before loading doesn't yet mean that there is no news.
void PhoneAboutPage::rebuildNews() {
    clearPhoneLayout(_newsColumn);
    const NewsState& news = NewsNotifier::instance().state();
    if (!news.loaded) {
        QLabel* loading = phoneLabel(QStringLiteral("Loading…"), TarvexTypography::body(),
                                     &TarvexTheme::textSecondary, nullptr);
        loading->setObjectName(QStringLiteral("newsLoading"));
        _newsColumn->addWidget(loading, 0, Qt::AlignHCenter);
        return;
    }
    if (news.posts.empty()) {
        QLabel* none = phoneLabel(QStringLiteral("No news yet"), TarvexTypography::body(),
                                  &TarvexTheme::textSecondary, nullptr);
        none->setObjectName(QStringLiteral("newsEmpty"));
        _newsColumn->addWidget(none);
        return;
    }
    const int shown = std::min<int>(kNewsCardsShown, int(news.posts.size()));
    for (int i = 0; i < shown; ++i) _newsColumn->addWidget(aboutNewsCard(news.posts[size_t(i)]));
}

void showPhoneDocumentSheet(QWidget* context, const QString& title, const QString& text, bool markdown) {
    PhoneSheet* sheet = PhoneSheet::open(context, QStringLiteral("legalSheet"));
    // No sheet was opened, so there is nothing to fill.
    if (!sheet) return;
    sheet->addTitle(title, TarvexTypography::subheading(), &TarvexTheme::textPrimary);
    sheet->addRule();
    QTextBrowser* view = phoneDocumentView(QStringLiteral("legalDocument"));
    view->setParent(sheet->card());
    view->document()->setDocumentMargin(16);
    // Plain text keeps characters such as `*` and `#` as they are, which suits the licence texts;
    // Markdown would read them as formatting.
    if (markdown)
        view->setMarkdown(text);
    else
        view->setPlainText(text);
    // The sheet opens at 85 % of the window's height; the text scrolls inside it.
    const int windowHeight = sheet->parentWidget() ? sheet->parentWidget()->height() : 800;
    // A window 800 px high gives 680 - 80 = 600 px; one of 200 px would give 90 and is raised to
    // 120. A sheet without a parent is measured as if the window were 800 px high.
    view->setFixedHeight(std::max(120, int(windowHeight * 0.85) - 80));
    sheet->column()->addWidget(view);
    // Presented last, once the title, rule and text are in place.
    sheet->present();
}

void showPhoneLegalSheet(QWidget* context, const QString& title, const QString& asset) {
    const std::optional<QString> body = loadLegalBody(asset);
    if (!body) return;
    showPhoneDocumentSheet(context, title, *body, true);
}

void showPhoneNewsDialog(QWidget* context, const NewsPost& post) {
    // The builder owns a copy of the post, so it doesn't depend on how long the caller's reference
    // lasts.
    showTarvexDialog(
        [post](TarvexDialogRoute* route) {
            QPointer<TarvexDialogRoute> guard(route);
            auto* body = new QWidget;
            auto* column = new QVBoxLayout(body);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(12);
            column->addWidget(phoneLabel(post.date, TarvexTypography::caption().withSize(11),
                                         &TarvexTheme::textSecondary, nullptr));
            QTextBrowser* text = phoneDocumentView(QStringLiteral("newsBody"));
            text->setMarkdown(post.body);
            // The stretch gives the text all the height the date leaves in the fixed-size card;
            // longer posts scroll.
            column->addWidget(text, 1);
            // The button holds the route weakly, so a press after the route is gone does nothing.
            // The empty QVariant means that closing hands back no result.
            auto* close = new TarvexButton(QStringLiteral("Close"), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->close(QVariant());
            });
            auto* dialog = new TarvexDialog(post.title, body, {close});
            dialog->setObjectName(QStringLiteral("newsDialog"));
            dialog->setCardSize(QSize(400, 500));
            return dialog;
        },
        context);
}

}  // namespace tarvex

#include "moc_phone_about_page.cpp"
