#pragma once
// The search band under a pane's header: a field and up to twenty matches from the stored
// history, newest first, or "No results" when the store found none. Every change of the text asks
// again; only the answer to the newest question is shown, however the answers arrive. Choosing a
// match hands it to the pane; Escape in the field asks the pane to close the search.

#include <qcoro/qcorotask.h>
#include <QDateTime>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace tarvex {

struct SearchHit {
    QString messageId;
    QString senderName;
    QString text;
    QDateTime timestamp;
    bool operator==(const SearchHit&) const = default;
};

class ConversationSearchBar : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kLimit = 20;
    static constexpr int kMaxResultsHeight = 200;
    // Asks the store for the matches of a trimmed, non-empty query; throws the core's error.
    using Search = std::function<QCoro::Task<std::vector<SearchHit>>(QString query)>;

    ConversationSearchBar(Search search, QWidget* parent = nullptr);

    QLineEdit* field() const { return _field; }
    void setPlaceholder(const QString& text);
    const std::vector<SearchHit>& results() const { return _results; }
    // The line shown when the newest question found nothing.
    QLabel* noResultsLine() const { return _noResults; }
    // Empties the field and the results; an answer still under way is dropped.
    void clear();
    // Hands a match on as a tap on its tile would (tests).
    void choose(int index);

  signals:
    void chosen(const SearchHit& hit);
    void closeRequested();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void onTextChanged(const QString& text);
    // `answered`: the results are the store's answer to a question (none found shows the line).
    void showResults(std::vector<SearchHit> results, bool answered);
    void fitResults();

    Search _search;
    QLineEdit* _field;
    QScrollArea* _scroll;
    QWidget* _list;
    QVBoxLayout* _column;
    QLabel* _noResults;
    std::vector<SearchHit> _results;
    quint64 _serial = 0;  // the newest question; older answers are dropped
};

}  // namespace tarvex
