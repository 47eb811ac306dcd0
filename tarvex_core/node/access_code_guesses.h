#pragma once
// Guesses at the access code of a room this user hosts, slowed down per guest and per room, so a
// code of four to six digits cannot be found in any useful time. A guest's first wrong codes are
// answered at once; after that each one makes it wait twice as long as the one before before its
// next code is looked at, and past a limit it is locked out for a while. The room counts every
// wrong code of every guest the same way, with higher limits, so identities made by the hundred
// gain nothing. A code that comes in a wait is not checked at all: it is refused (the caller
// answers "try_later"), which costs the host nothing and blocks no thread.
//
// The caller passes the time (milliseconds on a steady clock), so tests drive it.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace tarvex::corelib {

class AccessCodeGuesses {
  public:
    struct Limits {
        std::int64_t unitMs = 1000;
        int guestFree = 3;                  // a guest's wrong codes answered without a wait
        int guestLockAt = 8;                // from this many on, each locks the guest out...
        std::int64_t guestLockUnits = 900;  // ...for this long
        int roomFree = 20;                  // the same for all guests of a room together
        int roomLockAt = 30;
        std::int64_t roomLockUnits = 3600;
        std::int64_t forgetAfterUnits = 86'400;  // a count no wrong code added to for this long ends
        std::size_t guestsPerRoom = 1024;        // past this, the guest whose last guess is oldest goes
    };

    AccessCodeGuesses() = default;
    explicit AccessCodeGuesses(Limits limits) : _limits(limits) {}

    // How long `guest` must still wait before a code of its for `room` is checked; 0: check it now.
    std::int64_t waitMs(const std::string& room, const std::string& guest, std::int64_t nowMs);
    void wrong(const std::string& room, const std::string& guest, std::int64_t nowMs);
    // The right code: the guest's count ends (the room's stays, so guessing goes no faster).
    void right(const std::string& room, const std::string& guest);
    void forgetRoom(const std::string& room);

  private:
    struct Count {
        int wrong = 0;
        std::int64_t lastMs = 0;
    };
    struct Room {
        Count all;
        std::map<std::string, Count> guests;
    };

    std::int64_t waitAfter(const Count& c, int free, int lockAt, std::int64_t lockUnits) const;
    void forgetIfQuiet(Count& c, std::int64_t nowMs) const;

    Limits _limits;
    std::mutex _mutex;
    std::map<std::string, Room> _rooms;
};

}  // namespace tarvex::corelib
