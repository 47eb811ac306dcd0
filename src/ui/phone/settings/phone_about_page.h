#pragma once
// The phone's About page, in its own order: the logo, name and tagline, "Info" (version and
// platform), "Relay" (the relay in use with its RAM and Bandwidth, figures only while the Settings
// tab is the shown one), "News" (the first three posts of the feed as cards; a tap reads the post in a
// dialog), "Contact" (the settings window's buttons), "Follow & Support" (the line that there are no
// such pages) and "Legal", whose documents open as bottom
// sheets over the page. The news is the home dashboard's feed holder and the legal texts the
// settings window's packaged documents.

#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace tarvex {

class AppState;
struct NewsPost;

// A post's Markdown body as the plain text of its card: headings' marks, bold, italic and code
// marks and link addresses dropped, list marks turned into "• ", trimmed.
QString newsTeaser(const QString& body);

class PhoneAboutPage : public QWidget {
    Q_OBJECT
  public:
    explicit PhoneAboutPage(AppState& state, QWidget* parent = nullptr);

    // The news cards shown ("newsCard:" and the post's title).
    QList<QWidget*> newsCards() const;
    QWidget* newsBody() const { return _news; }

  private:
    void rebuildNews();
    void rebuildRelay();

    AppState& _state;
    QVBoxLayout* _relayColumn;
    QWidget* _news;
    QVBoxLayout* _newsColumn;
};

// Opens the packaged legal document `asset` in a bottom sheet titled `title` over `context`'s
// window ("legalSheet"); a document that cannot be read opens nothing.
void showPhoneLegalSheet(QWidget* context, const QString& title, const QString& asset);
// The same sheet for a text at hand, as Markdown or plain text.
void showPhoneDocumentSheet(QWidget* context, const QString& title, const QString& text, bool markdown);
// The reader of one post: its title, date and body, with Close.
void showPhoneNewsDialog(QWidget* context, const NewsPost& post);

}  // namespace tarvex
