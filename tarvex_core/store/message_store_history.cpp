// Reading the conversations: pages in their one order, pages beside a point and after a sync's
// point, counts, unread counts, search, single messages, reactions and edits.

#include "message_store.h"

#include <algorithm>
#include <limits>
#include <set>

#include "fts_query.h"
#include "message_store_rows.h"
#include "sqlite_statement.h"

namespace tarvex::corelib {

namespace {

using message_store_rows::collect;

// Answers the read queries over direct and channel messages and turns their rows into wire
// records. A Scope says which conversation is read and a Point says where in its order to start;
// placed() and pageBeside() join the two into SQL with numbered parameters, so both kinds of
// conversation share one paging logic. Pages that look back are read newest first, so that LIMIT
// keeps the nearest rows, and are then turned round. The MessageStore methods take _mutex before
// they touch the database, while the helpers in the unnamed namespace take no lock and rely on the
// caller holding it.
const std::string kDmColumns =
    "m.id, m.peer_id, m.text, m.is_own, m.timestamp, m.signature, m.public_key, m.message_id, m.edited_at,"
    " m.hidden_at, m.reply_to_mid, m.file_id, m.link_preview";
// channelFrom reads these by position, so a column put in the middle shifts the index of each one
// after it; add or move one only together with its read there.
const std::string kChannelColumns =
    "m.id, m.server_id, m.channel_id, m.sender_id, m.text, m.is_own, m.timestamp, m.signature, m.public_key,"
    " m.message_id, m.edited_at, m.hidden_at, m.reply_to_mid, m.file_id, m.link_preview";

// Reads by position in kDmColumns: m.text is third in that list, hence s.text(2). A query that
// uses this must select kDmColumns first and unchanged.
wire::StoredMessage dmFrom(const SqliteStatement& s) {
    wire::StoredMessage m;
    m.id = s.integer(0);
    m.peerId = s.text(1);
    m.text = s.text(2);
    m.isOwn = s.integer(3) != 0;
    m.timestamp = s.integer(4);
    m.signature = s.optionalText(5);
    m.publicKey = s.optionalText(6);
    m.messageId = s.optionalText(7);
    m.editedAt = s.optionalInteger(8);
    // Comes back set only from the queries that do not filter on hidden_at, such as
    // loadAllDmMessages and findDirectMessage; the pages and searches select rows where it is
    // NULL.
    m.hiddenAt = s.optionalInteger(9);
    m.replyToMid = s.optionalText(10);
    m.fileId = s.optionalText(11);
    m.linkPreview = linkPreviewFromJson(s.optionalText(12));
    return m;
}

// The same mapping as dmFrom for kChannelColumns. Three columns name the place and sender where a
// direct message has one, so from the text on each index is two higher: text is 4 instead of 2,
// the link preview 14 instead of 12.
wire::StoredChannelMessage channelFrom(const SqliteStatement& s) {
    wire::StoredChannelMessage m;
    m.id = s.integer(0);
    m.serverId = s.text(1);
    m.channelId = s.text(2);
    m.senderId = s.text(3);
    m.text = s.text(4);
    m.isOwn = s.integer(5) != 0;
    m.timestamp = s.integer(6);
    m.signature = s.optionalText(7);
    m.publicKey = s.optionalText(8);
    m.messageId = s.optionalText(9);
    m.editedAt = s.optionalInteger(10);
    m.hiddenAt = s.optionalInteger(11);
    m.replyToMid = s.optionalText(12);
    m.fileId = s.optionalText(13);
    m.linkPreview = linkPreviewFromJson(s.optionalText(14));
    return m;
}

// A page read newest first, as the index walks it, handed back in reading order.
template <typename Record>
std::vector<Record> oldestFirst(std::vector<Record> rows) {
    std::reverse(rows.begin(), rows.end());
    return rows;
}

// Steps the statement once and takes its first column, so the parameters must be bound beforehand.
std::uint32_t countOf(SqliteStatement& stmt) {
    if (!stmt.step()) return 0;
    const auto n = stmt.integer(0);
    // Clamps before narrowing, because a plain cast would wrap: a count of 4294967296 would become
    // 0, here it becomes 4294967295.
    return n <= 0 ? 0u : static_cast<std::uint32_t>(std::min<std::int64_t>(n, UINT32_MAX));
}

// The ids in first-seen order, each once: a repeated id must not repeat its rows.
std::vector<std::string> distinct(std::span<const std::string> ids) {
    std::vector<std::string> out;
    // The views point into the caller's `ids`, which stay put during the call. Views into `out`
    // would dangle once the vector grew and moved its strings.
    std::set<std::string_view> seen;
    for (const auto& id : ids)
        if (seen.insert(id).second) out.push_back(id);
    return out;
}

// The conversation order (tarvex/message_order.h) in SQL: time, then message id in the BINARY
// collation with NULL first, then row id. The `*_in_order` indexes hold the rows in it.
const std::string kOldestFirst = " ORDER BY m.timestamp, m.message_id, m.id";
// All three keys are turned together, which makes this the exact reverse of kOldestFirst: the same
// index can be walked backwards, and reversing a page gives the reading order. Turning only the
// time would leave messages of one millisecond in the wrong order.
const std::string kNewestFirst = " ORDER BY m.timestamp DESC, m.message_id DESC, m.id DESC";

// The comparisons in placed() are strict, so `m.id > ?` against this value matches no row at all:
// a point that carries it lies behind any row with the same time and message id.
constexpr std::int64_t kAfterEveryRow = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kBeforeEveryRow = 0;

// A place in the order that pages and counts start from (the place itself excluded).
struct Point {
    std::int64_t ts = 0;
    std::optional<std::string> messageId;  // none: before every message id of that millisecond
    std::int64_t row = kBeforeEveryRow;
};

// The rows placed after (or before) the point held in the parameters ?n (time), ?n+1 (message id,
// NULL for none) and ?n+2 (row). Spelt out rather than as a row-value comparison, which is NULL
// for a row without a message id; the bound on the time comes first, so the index is entered at
// the point's millisecond and walked in order from there.
std::string placed(bool after, int n) {
    // Each parameter is numbered because it appears several times in the condition and is bound
    // just once. With n = 2 the time is ?2, the message id ?3 and the row ?4.
    const auto t = "?" + std::to_string(n), i = "?" + std::to_string(n + 1), r = "?" + std::to_string(n + 2);
    // Traced for the point (1000, "b", row 7): a row at 1001 passes on time alone; at 1000, id "c"
    // passes, id "b" passes only with a row above 7, and id "a" or no id fails. If the point has
    // no id, any row with an id in that millisecond passes, and one without needs a higher row. A
    // comparison with NULL yields NULL, which counts as not passing, hence the explicit IS NULL
    // branches.
    if (after)
        return " AND m.timestamp >= " + t + " AND (m.timestamp > " + t + " OR (" + i +
               " IS NULL AND (m.message_id IS NOT NULL OR m.id > " + r + ")) OR m.message_id > " + i +
               " OR (m.message_id = " + i + " AND m.id > " + r + "))";
    // The mirror of the condition above. Here a row without an id comes before any point that has
    // one, so at equal time it passes whatever its row number is.
    return " AND m.timestamp <= " + t + " AND (m.timestamp < " + t + " OR (m.message_id IS NULL AND (" + i +
           " IS NOT NULL OR m.id < " + r + ")) OR m.message_id < " + i + " OR (m.message_id = " + i +
           " AND m.id < " + r + "))";
}

// `n` must be the number given to placed() for the same statement, or the values land on other
// parameters.
void bindPoint(SqliteStatement& stmt, int n, const Point& p) {
    stmt.bind(n, p.ts).bind(n + 1, p.messageId).bind(n + 2, p.row);
}

// The rows of one conversation: `where` picks them from `table` (as "m") with the parameters
// that `bind` fills, all numbered below `next`.
struct Scope {
    std::string table;
    std::string where;
    // The first parameter number still free, from which callers number their own: 2 for direct
    // messages, 3 for channels.
    int next;
    std::function<void(SqliteStatement&)> bind;
};

// The lambda holds a view and not a copy, so the scope must not outlive the string behind
// `peerId`. The callers here use it up within one method call.
Scope dmScope(std::string_view peerId) {
    return {"dm_messages", "m.peer_id = ?1", 2, [peerId](SqliteStatement& s) { s.bind(1, peerId); }};
}

// Both ids take part in the condition, so equal channel ids under two servers stay apart. As in
// dmScope, the lambda keeps views of the caller's strings.
Scope channelScope(std::string_view serverId, std::string_view channelId) {
    return {"channel_messages", "m.server_id = ?1 AND m.channel_id = ?2", 3,
            [serverId, channelId](SqliteStatement& s) { s.bind(1, serverId).bind(2, channelId); }};
}

// The place of the conversation's message with this id, deleted or not; none when it holds none.
std::optional<Point> placeOfId(SqliteDatabase& db, const Scope& scope, std::string_view messageId) {
    // hidden_at is left out of the condition on purpose of the order: a hidden message keeps its
    // place, so paging or counting from it still works after it has been deleted.
    auto find = db.prepare("SELECT m.timestamp, m.id FROM " + scope.table + " m WHERE " + scope.where +
                           " AND m.message_id = ?" + std::to_string(scope.next));
    scope.bind(find);
    find.bind(scope.next, messageId);
    if (!find.step()) return std::nullopt;
    return Point{find.integer(0), std::string(messageId), find.integer(1)};
}

// Up to `limit` shown rows beside the point, oldest first.
template <typename Record, typename From>
std::vector<Record> pageBeside(SqliteDatabase& db, const Scope& scope, const std::string& columns,
                               const Point& point, std::uint32_t limit, bool newer, From from) {
    // The scope's own parameters come first, then three for the point, then the limit. For a
    // channel that is ?1 and ?2, ?3 to ?5, and ?6.
    const int n = scope.next;
    // The sort direction has to follow `newer`, because LIMIT cuts off the far end. With rows at
    // times 1 to 5, the point at 4 and a limit of 2, the older page reads 3 and 2; sorted oldest
    // first it would get 1 and 2 and leave a gap beside the point.
    auto stmt = db.prepare("SELECT " + columns + " FROM " + scope.table + " m WHERE " + scope.where +
                           " AND m.hidden_at IS NULL" + placed(newer, n) +
                           (newer ? kOldestFirst : kNewestFirst) + " LIMIT ?" + std::to_string(n + 3));
    scope.bind(stmt);
    bindPoint(stmt, n, point);
    stmt.bind(n + 3, std::int64_t{limit});
    auto rows = collect<Record>(stmt, from, limit);
    // An older page was read backwards and is turned here, so 3, 2 becomes 2, 3. A newer page is
    // already in reading order.
    return newer ? rows : oldestFirst(std::move(rows));
}

// The point a message id and time name: the stored message's place, else (not stored) that time
// and id, with the row before or after every row there.
Point besidePoint(SqliteDatabase& db, const Scope& scope, const std::optional<std::string>& messageId,
                  std::int64_t timestamp, bool newer) {
    // The stored place wins over the `timestamp` argument, so a caller's differing time does not
    // matter as long as the conversation holds the message.
    if (messageId)
        if (auto stored = placeOfId(db, scope, *messageId)) return *stored;
    // An id that is not stored still splits its millisecond: for "m5" at 1000, "m4" counts as
    // older and "m6" as newer. With no id given, the rows of that millisecond that have an id
    // count as newer.
    return Point{timestamp, messageId, newer ? kAfterEveryRow : kBeforeEveryRow};
}

// The point after the sync's (time, message id): rows after both, the row itself never.
Point syncPoint(std::int64_t afterTs, std::string_view afterId) {
    // The highest row number shuts out the message with `afterId` itself, whichever row it was
    // stored in. Rows of that millisecond without a message id sort before the point and are left
    // out too.
    return Point{afterTs, std::string(afterId), kAfterEveryRow};
}

// The time of the conversation's newest message with an id that is not dated after `notAfterMs`.
std::optional<std::int64_t> newestHeldTime(SqliteDatabase& db, const Scope& scope, std::int64_t notAfterMs) {
    // Hidden rows count here, since a deleted message was still received. The upper bound keeps a
    // message dated later than `notAfterMs` from pulling the resume point forward.
    auto stmt = db.prepare("SELECT m.timestamp FROM " + scope.table + " m WHERE " + scope.where +
                           " AND m.message_id IS NOT NULL AND m.timestamp <= ?" + std::to_string(scope.next) +
                           " ORDER BY m.timestamp DESC LIMIT 1");
    scope.bind(stmt);
    stmt.bind(scope.next, notAfterMs);
    if (!stmt.step()) return std::nullopt;
    return stmt.integer(0);
}

// The start of that millisecond: "" comes before every message id (ids are never empty).
MessageStore::ResumePoint resumeFrom(const std::optional<std::int64_t>& newest) {
    // Going back to the start of the millisecond takes in its messages again, so that another one
    // with the same time is not stepped over; the ones already held come up a second time. A
    // conversation without a fitting message resumes from time 0.
    return MessageStore::ResumePoint{newest.value_or(0), ""};
}

// Where a count of unread messages starts: the seen message's place, or, when the conversation
// does not hold it, before every row.
Point seenPoint(SqliteDatabase& db, const Scope& scope, std::optional<std::string_view> lastSeenMessageId) {
    if (lastSeenMessageId)
        if (auto stored = placeOfId(db, scope, *lastSeenMessageId)) return *stored;
    // The lowest possible time lets each stored timestamp through, even a negative one, so the
    // whole conversation counts as unread.
    return Point{std::numeric_limits<std::int64_t>::min(), std::nullopt, kBeforeEveryRow};
}

}  // namespace

// Returns the newest `limit` shown messages in reading order: from times 1 to 5 a limit of 2 gives
// 4, 5. A limit of 0 gives an empty page.
std::vector<wire::StoredMessage> MessageStore::loadMessages(std::string_view peerId, std::uint32_t limit) {
    std::lock_guard lock(_mutex);
    // Built on the first call and kept, since only bound values change between calls. The column
    // list and the order are constants set up before any function of this file can use them at run
    // time.
    static const std::string kSql = "SELECT " + kDmColumns +
                                    " FROM dm_messages m WHERE m.peer_id = ?1 AND m.hidden_at IS NULL" +
                                    kNewestFirst + " LIMIT ?2";
    auto stmt = _db->prepare(kSql);
    // The limit is widened to 64 bits, so a large unsigned value cannot turn negative; SQLite
    // takes a negative LIMIT as no limit.
    stmt.bind(1, peerId).bind(2, std::int64_t{limit});
    return oldestFirst(collect<wire::StoredMessage>(stmt, dmFrom, limit));
}

std::vector<wire::StoredChannelMessage> MessageStore::loadChannelMessages(std::string_view serverId,
                                                                          std::string_view channelId,
                                                                          std::uint32_t limit) {
    std::lock_guard lock(_mutex);
    static const std::string kSql = "SELECT " + kChannelColumns +
                                    " FROM channel_messages m WHERE m.server_id = ?1 AND m.channel_id = ?2"
                                    " AND m.hidden_at IS NULL" +
                                    kNewestFirst + " LIMIT ?3";
    auto stmt = _db->prepare(kSql);
    stmt.bind(1, serverId).bind(2, channelId).bind(3, std::int64_t{limit});
    return oldestFirst(collect<wire::StoredChannelMessage>(stmt, channelFrom, limit));
}

// The rows are the oldest ones after the point, so a caller can go on by passing the time and id
// of the last message it got.
std::vector<wire::StoredMessage> MessageStore::loadDmMessagesAfter(std::string_view peerId,
                                                                   std::int64_t afterTs,
                                                                   std::string_view afterId,
                                                                   std::uint32_t limit) {
    std::lock_guard lock(_mutex);
    return pageBeside<wire::StoredMessage>(*_db, dmScope(peerId), kDmColumns, syncPoint(afterTs, afterId),
                                           limit, true, dmFrom);
}

// Uses the same point and the same hidden_at filter as loadDmMessagesAfter, so the count matches
// what its pages add up to. A change to one condition belongs in both.
std::uint32_t MessageStore::countDmMessagesAfter(std::string_view peerId, std::int64_t afterTs,
                                                 std::string_view afterId) {
    std::lock_guard lock(_mutex);
    // placed(true, 2) fits the single conversation parameter before it; the channel count below
    // has two and so starts at 3.
    static const std::string kSql =
        "SELECT count(*) FROM dm_messages m WHERE m.peer_id = ?1 AND m.hidden_at IS NULL" + placed(true, 2);
    auto stmt = _db->prepare(kSql);
    stmt.bind(1, peerId);
    bindPoint(stmt, 2, syncPoint(afterTs, afterId));
    return countOf(stmt);
}

std::vector<wire::StoredChannelMessage> MessageStore::loadChannelMessagesAfter(std::string_view serverId,
                                                                               std::string_view channelId,
                                                                               std::int64_t afterTs,
                                                                               std::string_view afterId,
                                                                               std::uint32_t limit) {
    std::lock_guard lock(_mutex);
    return pageBeside<wire::StoredChannelMessage>(*_db, channelScope(serverId, channelId), kChannelColumns,
                                                  syncPoint(afterTs, afterId), limit, true, channelFrom);
}

// The channel counterpart of countDmMessagesAfter, to be kept in step with
// loadChannelMessagesAfter in the same way.
std::uint32_t MessageStore::countChannelMessagesAfter(std::string_view serverId, std::string_view channelId,
                                                      std::int64_t afterTs, std::string_view afterId) {
    std::lock_guard lock(_mutex);
    static const std::string kSql =
        "SELECT count(*) FROM channel_messages m WHERE m.server_id = ?1 AND m.channel_id = ?2"
        " AND m.hidden_at IS NULL" +
        placed(true, 3);
    auto stmt = _db->prepare(kSql);
    stmt.bind(1, serverId).bind(2, channelId);
    bindPoint(stmt, 3, syncPoint(afterTs, afterId));
    return countOf(stmt);
}

// The point returned has the form that loadDmMessagesAfter and countDmMessagesAfter take as
// `afterTs` and `afterId`.
MessageStore::ResumePoint MessageStore::dmResumePoint(std::string_view peerId, std::int64_t notAfterMs) {
    std::lock_guard lock(_mutex);
    return resumeFrom(newestHeldTime(*_db, dmScope(peerId), notAfterMs));
}

MessageStore::ResumePoint MessageStore::channelResumePoint(std::string_view serverId,
                                                           std::string_view channelId,
                                                           std::int64_t notAfterMs) {
    std::lock_guard lock(_mutex);
    return resumeFrom(newestHeldTime(*_db, channelScope(serverId, channelId), notAfterMs));
}

std::vector<wire::StoredMessage> MessageStore::loadMessagesBeside(std::string_view peerId,
                                                                  const std::optional<std::string>& messageId,
                                                                  std::int64_t timestamp, std::uint32_t limit,
                                                                  bool newer) {
    // Returns before the lock and the lookup of the point, as an empty page needs neither.
    if (limit == 0) return {};
    std::lock_guard lock(_mutex);
    // One scope serves both the lookup of the point and the page, so a message id from another
    // conversation is not found and falls back to the given time.
    const auto scope = dmScope(peerId);
    return pageBeside<wire::StoredMessage>(
        *_db, scope, kDmColumns, besidePoint(*_db, scope, messageId, timestamp, newer), limit, newer, dmFrom);
}

std::vector<wire::StoredChannelMessage> MessageStore::loadChannelMessagesBeside(
    std::string_view serverId, std::string_view channelId, const std::optional<std::string>& messageId,
    std::int64_t timestamp, std::uint32_t limit, bool newer) {
    if (limit == 0) return {};
    std::lock_guard lock(_mutex);
    const auto scope = channelScope(serverId, channelId);
    return pageBeside<wire::StoredChannelMessage>(*_db, scope, kChannelColumns,
                                                  besidePoint(*_db, scope, messageId, timestamp, newer),
                                                  limit, newer, channelFrom);
}

// Reads the complete conversation into memory, hidden messages included, unlike the pages; a
// caller that shows the result has to look at hiddenAt itself.
std::vector<wire::StoredMessage> MessageStore::loadAllDmMessages(std::string_view peerId) {
    std::lock_guard lock(_mutex);
    static const std::string kSql =
        "SELECT " + kDmColumns + " FROM dm_messages m WHERE m.peer_id = ?1" + kOldestFirst;
    auto stmt = _db->prepare(kSql);
    stmt.bind(1, peerId);
    return collect<wire::StoredMessage>(stmt, dmFrom);
}

std::vector<wire::StoredChannelMessage> MessageStore::loadAllChannelMessages(std::string_view serverId,
                                                                             std::string_view channelId) {
    std::lock_guard lock(_mutex);
    static const std::string kSql = "SELECT " + kChannelColumns +
                                    " FROM channel_messages m WHERE m.server_id = ?1 AND m.channel_id = ?2" +
                                    kOldestFirst;
    auto stmt = _db->prepare(kSql);
    stmt.bind(1, serverId).bind(2, channelId);
    return collect<wire::StoredChannelMessage>(stmt, channelFrom);
}

// The hits come back newest first and are not turned round as pages are, so the most recent match
// leads the list and the limit drops the oldest ones.
std::vector<wire::StoredMessage> MessageStore::searchDmMessages(std::string_view peerId,
                                                                std::string_view query, std::uint32_t limit) {
    // The user's text goes through buildFtsQuery because MATCH has a query syntax of its own. When
    // that yields nothing to search for, the answer is empty and the database is not asked.
    const auto match = buildFtsQuery(query);
    if (!match || limit == 0) return {};
    std::lock_guard lock(_mutex);
    // CROSS JOIN keeps the full-text match as the outer loop; walking the conversation's rows and
    // matching each one costs seconds on a large conversation.
    static const std::string kSql =
        "SELECT " + kDmColumns +
        " FROM dm_messages_fts f CROSS JOIN dm_messages m ON m.id = f.rowid"
        " WHERE dm_messages_fts MATCH ?1 AND m.peer_id = ?2 AND m.hidden_at IS NULL" +
        kNewestFirst + " LIMIT ?3";
    auto stmt = _db->prepare(kSql);
    stmt.bind(1, std::string_view(*match)).bind(2, peerId).bind(3, std::int64_t{limit});
    return collect<wire::StoredMessage>(stmt, dmFrom);
}

std::vector<wire::StoredChannelMessage> MessageStore::searchChannelMessages(std::string_view serverId,
                                                                            std::string_view channelId,
                                                                            std::string_view query,
                                                                            std::uint32_t limit) {
    const auto match = buildFtsQuery(query);
    if (!match || limit == 0) return {};
    std::lock_guard lock(_mutex);
    // The full-text index covers all channels together; the server and channel conditions on the
    // joined row narrow its hits to this one. The join relies on the row id of the index entry
    // being the message's id.
    static const std::string kSql =
        "SELECT " + kChannelColumns +
        " FROM channel_messages_fts f CROSS JOIN channel_messages m ON m.id = f.rowid"
        " WHERE channel_messages_fts MATCH ?1 AND m.server_id = ?2 AND m.channel_id = ?3"
        " AND m.hidden_at IS NULL" +
        kNewestFirst + " LIMIT ?4";
    auto stmt = _db->prepare(kSql);
    stmt.bind(1, std::string_view(*match)).bind(2, serverId).bind(3, channelId).bind(4, std::int64_t{limit});
    return collect<wire::StoredChannelMessage>(stmt, channelFrom);
}

// Counts hidden messages as well, so the result can exceed the number of messages that the pages
// show.
std::uint32_t MessageStore::countDmMessages(std::string_view peerId) {
    std::lock_guard lock(_mutex);
    auto stmt = _db->prepare("SELECT count(*) FROM dm_messages WHERE peer_id = ?1");
    stmt.bind(1, peerId);
    return countOf(stmt);
}

std::uint32_t MessageStore::countAllDmMessages() {
    std::lock_guard lock(_mutex);
    auto stmt = _db->prepare("SELECT count(*) FROM dm_messages");
    return countOf(stmt);
}

std::uint32_t MessageStore::countChannelMessages(std::string_view serverId, std::string_view channelId) {
    std::lock_guard lock(_mutex);
    auto stmt =
        _db->prepare("SELECT count(*) FROM channel_messages WHERE server_id = ?1 AND channel_id = ?2");
    stmt.bind(1, serverId).bind(2, channelId);
    return countOf(stmt);
}

// Counts shown messages from the other side after the last seen one; own messages are never
// unread. Without a last seen id, or with one the conversation does not hold, all of them count.
std::uint32_t MessageStore::countUnreadDm(std::string_view peerId,
                                          std::optional<std::string_view> lastSeenMessageId) {
    std::lock_guard lock(_mutex);
    const auto scope = dmScope(peerId);
    static const std::string kSql =
        "SELECT count(*) FROM dm_messages m WHERE m.peer_id = ?1 AND m.is_own = 0 AND m.hidden_at IS NULL" +
        placed(true, 2);
    auto stmt = _db->prepare(kSql);
    scope.bind(stmt);
    // seenPoint may run a query of its own here; `stmt` has only been bound so far and is stepped
    // afterwards, by countOf.
    bindPoint(stmt, 2, seenPoint(*_db, scope, lastSeenMessageId));
    return countOf(stmt);
}

// Selects the texts instead of a count(*), because the tokens are looked for in C++; one pass over
// the unread rows then gives both numbers.
wire::UnreadMentionCount MessageStore::countUnreadChannelWithMentions(
    std::string_view serverId, std::string_view channelId, std::optional<std::string_view> lastSeenMessageId,
    std::span<const std::string> mentionTokens) {
    std::lock_guard lock(_mutex);
    const auto scope = channelScope(serverId, channelId);
    static const std::string kSql =
        "SELECT m.text FROM channel_messages m WHERE m.server_id = ?1 AND m.channel_id = ?2"
        " AND m.is_own = 0 AND m.hidden_at IS NULL" +
        placed(true, 3);
    auto stmt = _db->prepare(kSql);
    scope.bind(stmt);
    bindPoint(stmt, 3, seenPoint(*_db, scope, lastSeenMessageId));
    wire::UnreadMentionCount counts{0, 0};
    while (stmt.step()) {
        ++counts.unreadCount;
        const auto text = stmt.text(0);
        for (const auto& token : mentionTokens) {
            // An empty token would make every message a mention.
            if (!token.empty() && text.find(token) != std::string::npos) {
                // A message counts once however many tokens it holds, hence the break: with the
                // tokens "@ann" and "@all", the texts "hi", "@ann @all" and "@all" give 3 unread
                // and 2 mentions. The search is for an exact, case-sensitive substring.
                ++counts.mentionCount;
                break;
            }
        }
    }
    return counts;
}

// The conversation with the latest message comes first, and the peer id settles ties so that the
// order is stable. Hidden messages take part, so a conversation with nothing left to show is still
// listed.
std::vector<std::string> MessageStore::dmPeerIds() {
    std::lock_guard lock(_mutex);
    auto stmt = _db->prepare(
        "SELECT peer_id FROM dm_messages GROUP BY peer_id ORDER BY max(timestamp) DESC, peer_id");
    return collect<std::string>(stmt, [](const SqliteStatement& s) { return s.text(0); });
}

// Results are grouped by message in the order the ids were first given, and by time within each
// group. An id without reactions adds nothing, so groups cannot be matched to ids by position.
std::vector<wire::StoredReaction> MessageStore::loadReactions(std::span<const std::string> messageIds) {
    std::lock_guard lock(_mutex);
    auto stmt = _db->prepare(
        "SELECT message_id, emoji, peer_id, created_at FROM reactions WHERE message_id = ?1"
        " ORDER BY created_at, rowid");
    std::vector<wire::StoredReaction> out;
    for (const auto& id : distinct(messageIds)) {
        stmt.bind(1, std::string_view(id));
        while (stmt.step())
            out.push_back(wire::StoredReaction{stmt.text(0), stmt.text(1), stmt.text(2), stmt.integer(3)});
        // SQLite refuses to bind a statement that has been stepped and not reset, so this must
        // come before the next id.
        stmt.reset();
    }
    return out;
}

// One prepared statement is run once for each distinct id, as in loadReactions; the edits of a
// message come oldest first, with the row id deciding between equal times.
std::vector<wire::StoredMessageEdit> MessageStore::loadMessageEdits(std::span<const std::string> messageIds) {
    std::lock_guard lock(_mutex);
    auto stmt = _db->prepare(
        "SELECT message_id, old_text, new_text, edited_at, signature, public_key, prev_signature,"
        " prev_public_key, prev_timestamp FROM message_edits WHERE message_id = ?1 ORDER BY edited_at, id");
    std::vector<wire::StoredMessageEdit> out;
    for (const auto& id : distinct(messageIds)) {
        stmt.bind(1, std::string_view(id));
        while (stmt.step()) {
            // The values fill the record by position, so the SELECT list and the fields of
            // StoredMessageEdit must keep the same order.
            out.push_back(wire::StoredMessageEdit{
                stmt.text(0), stmt.text(1), stmt.text(2), stmt.integer(3), stmt.optionalText(4),
                stmt.optionalText(5), stmt.optionalText(6), stmt.optionalText(7), stmt.optionalInteger(8)});
        }
        stmt.reset();
    }
    return out;
}

// Finds hidden messages too, with hiddenAt set. The peer is part of the condition, so an id that
// belongs to another conversation gives none.
std::optional<wire::StoredMessage> MessageStore::findDirectMessage(std::string_view peerId,
                                                                   std::string_view messageId) {
    std::lock_guard lock(_mutex);
    auto stmt = _db->prepare("SELECT " + kDmColumns +
                             " FROM dm_messages m WHERE m.peer_id = ?1 AND m.message_id = ?2");
    stmt.bind(1, peerId).bind(2, messageId);
    if (!stmt.step()) return std::nullopt;
    return dmFrom(stmt);
}

// Needs server, channel and message id to match together; like its direct counterpart it does not
// filter out hidden messages.
std::optional<wire::StoredChannelMessage> MessageStore::findChannelMessage(std::string_view serverId,
                                                                           std::string_view channelId,
                                                                           std::string_view messageId) {
    std::lock_guard lock(_mutex);
    auto stmt = _db->prepare("SELECT " + kChannelColumns +
                             " FROM channel_messages m WHERE m.server_id = ?1 AND m.channel_id = ?2"
                             " AND m.message_id = ?3");
    stmt.bind(1, serverId).bind(2, channelId).bind(3, messageId);
    if (!stmt.step()) return std::nullopt;
    return channelFrom(stmt);
}

}  // namespace tarvex::corelib
