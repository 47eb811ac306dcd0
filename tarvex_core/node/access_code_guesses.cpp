/*
 * Turns counts of wrong codes into waiting times, per guest and per room. A caller asks waitMs
 * first, then reports the outcome through wrong or right. One mutex guards all counts, and the
 * private helpers rely on their caller holding it.
 */
#include "access_code_guesses.h"

#include <algorithm>

namespace tarvex::corelib {

std::int64_t AccessCodeGuesses::waitAfter(const Count& c, int free, int lockAt,
                                          std::int64_t lockUnits) const {
    if (c.wrong < free) return 0;
    // With the default guest limits the third wrong code gives 2 units, the fourth 4, the seventh
    // 32, and the eighth 900. lockAt also bounds the shift.
    const auto units = c.wrong >= lockAt ? lockUnits : std::int64_t{2} << (c.wrong - free);
    return units * _limits.unitMs;
}

void AccessCodeGuesses::forgetIfQuiet(Count& c, std::int64_t nowMs) const {
    // Runs before a count is read or raised, since a new wrong code renews lastMs and would keep a
    // stale count alive.
    if (c.wrong > 0 && nowMs - c.lastMs >= _limits.forgetAfterUnits * _limits.unitMs) c = {};
}

std::int64_t AccessCodeGuesses::waitMs(const std::string& room, const std::string& guest,
                                       std::int64_t nowMs) {
    std::lock_guard lock(_mutex);
    const auto r = _rooms.find(room);
    if (r == _rooms.end()) return 0;
    forgetIfQuiet(r->second.all, nowMs);
    auto until = r->second.all.lastMs +
                 waitAfter(r->second.all, _limits.roomFree, _limits.roomLockAt, _limits.roomLockUnits);
    if (const auto g = r->second.guests.find(guest); g != r->second.guests.end()) {
        forgetIfQuiet(g->second, nowMs);
        // The later deadline wins, so a guest with no wrong codes still waits out the room's.
        until = std::max(until, g->second.lastMs + waitAfter(g->second, _limits.guestFree,
                                                             _limits.guestLockAt, _limits.guestLockUnits));
    }
    return std::max<std::int64_t>(0, until - nowMs);
}

void AccessCodeGuesses::wrong(const std::string& room, const std::string& guest, std::int64_t nowMs) {
    std::lock_guard lock(_mutex);
    auto& r = _rooms[room];
    forgetIfQuiet(r.all, nowMs);
    r.all = {r.all.wrong + 1, nowMs};
    auto g = r.guests.find(guest);
    if (g == r.guests.end()) {
        // Only a newcomer evicts; the evicted guest's guesses stay in the room's count.
        if (r.guests.size() >= _limits.guestsPerRoom)
            r.guests.erase(std::min_element(
                r.guests.begin(), r.guests.end(),
                [](const auto& a, const auto& b) { return a.second.lastMs < b.second.lastMs; }));
        g = r.guests.emplace(guest, Count{}).first;
    }
    forgetIfQuiet(g->second, nowMs);
    g->second = {g->second.wrong + 1, nowMs};
}

void AccessCodeGuesses::right(const std::string& room, const std::string& guest) {
    std::lock_guard lock(_mutex);
    if (const auto r = _rooms.find(room); r != _rooms.end()) r->second.guests.erase(guest);
}

void AccessCodeGuesses::forgetRoom(const std::string& room) {
    std::lock_guard lock(_mutex);
    _rooms.erase(room);
}

}  // namespace tarvex::corelib
