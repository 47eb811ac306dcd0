#pragma once
// Mention suggestions in a channel's composer: "@" at the start of a word offers "everyone" and
// the server's members whose name, server nickname or profile name begins with what follows
// (compared lower-cased), at most six; the arrows move the highlight, Enter, Tab or a click puts
// "@" + the name + a space in place of what was typed, Escape closes. The list follows edits of
// the text only; every send closes it.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/providers/servers/server_families.h"

class QKeyEvent;
class QVBoxLayout;

namespace tarvex {

class AppState;
class ChatComposer;
struct ComposerValue;
enum class KeyHandling;

struct MentionCandidate {
    QString peerId;  // empty for the everyone entry
    QString label;   // shown, and inserted after "@"
    QString caption;
    bool operator==(const MentionCandidate&) const = default;
};

inline constexpr int kMaxMentionSuggestions = 6;

// The offset of the "@" that starts the mention being typed before `caret`, or -1: walking back,
// a space or newline ends the search; the "@" must open the text or follow a space or newline.
int mentionTriggerIndex(const QString& text, int caret);

// Every suggestion for the lower-cased `query`, in member order, "everyone" first when it
// matches. `nicknames` are the members' server nicknames by peer id.
QList<MentionCandidate> mentionCandidatesFor(const QString& query, const MemberList& members,
                                             const std::map<std::string, wire::UserProfile>& profiles,
                                             const std::map<QString, QString>& nicknames);

// The composer value once `label` is taken: from `start` up to the caret becomes "@label ",
// with the caret after it. None when the caret lies before `start`.
std::optional<ComposerValue> acceptedMention(const ComposerValue& value, int start, const QString& label);

class MentionAutocomplete : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 260;
    static constexpr int kMaxHeight = 220;
    static constexpr int kRowHeight = 34;

    // Shown above `composer` in its overlay, for the members of `serverId`; the composer's keys
    // pass here first, then to the suggestion list installed before.
    MentionAutocomplete(AppState& state, ChatComposer* composer, QString serverId);

    void update();
    KeyHandling handleKey(const QKeyEvent& event);
    void dismiss();
    void accept(int index);
    bool isShown() const { return !_candidates.isEmpty(); }
    const QList<MentionCandidate>& candidates() const { return _candidates; }
    int highlighted() const { return _highlighted; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void rebuildRows();
    void place();

    AppState& _state;
    QPointer<ChatComposer> _composer;
    QString _serverId;
    std::shared_ptr<FutureNotifier<MemberList>> _members;
    QList<MentionCandidate> _candidates;
    int _highlighted = 0;
    int _start = -1;
    QVBoxLayout* _rows;
};

}  // namespace tarvex
