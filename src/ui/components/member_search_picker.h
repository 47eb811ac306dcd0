#pragma once
// A searchable list of server members, each row ending in a control the caller builds. The query
// matches the shown name, the nickname, the display name or the peer id, case-insensitively.
// Keyboard: Down and Up move through the rows from the search field, Enter picks the marked row;
// Tab reaches each row, whose focus ring picks it with Enter or Space.

#include <QWidget>
#include <functional>
#include <vector>

#include "tarvex/wire/records.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace tarvex {

class TarvexPressable;
class TarvexTextField;

class MemberSearchPicker : public QWidget {
    Q_OBJECT
  public:
    using Member = wire::MemberFfi;

    struct Options {
        std::vector<Member> members;
        std::function<QString(const Member&)> nameOf;
        std::function<QWidget*(const Member&)> trailing;
        std::function<void(const Member&)> onPick;  // rows are inert without it
        double maxHeight = 300;
    };

    explicit MemberSearchPicker(Options options, QWidget* parent = nullptr);

    QString query() const { return _query; }
    void setQuery(const QString& query);
    // Whether `member` passes `query` (trimmed, lower-cased; empty passes everybody).
    static bool matches(const Member& member, const QString& query,
                        const std::function<QString(const Member&)>& nameOf);

    // Peer ids of the rows shown, in the caller's order.
    QStringList shownPeerIds() const;
    bool showsNoMatch() const;
    // The row marked by the arrow keys, or -1.
    int markedRow() const { return _marked; }
    TarvexTextField* searchField() const { return _field; }
    TarvexPressable* row(int index) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void rebuild();
    void mark(int index);
    void pick(int index);

    Options _options;
    QString _query;
    std::vector<int> _shown;  // indexes into the members
    int _marked = -1;
    TarvexTextField* _field;
    QScrollArea* _scroll;
    QWidget* _rows;
    QVBoxLayout* _rowLayout;
    QLabel* _noMatch;
    std::vector<TarvexPressable*> _rowViews;
};

}  // namespace tarvex
