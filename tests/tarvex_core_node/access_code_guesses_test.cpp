// The slowing down of guesses at a room's access code, on a clock the test drives: a guest's
// waits grow and end in a lock-out, the room counts every guest's wrong codes, counts end after a
// quiet day, and identities made by the hundred get no faster than one.

#include <gtest/gtest.h>

#include "node/access_code_guesses.h"

namespace tarvex::testing {
namespace access_code_guesses_test {

using corelib::AccessCodeGuesses;

constexpr std::int64_t kSecond = 1000;

TEST(AccessCodeGuessesTest, AGuestWaitsLongerAfterEachWrongCodeAndIsThenLockedOut) {
    AccessCodeGuesses guesses;
    // The wait after the n-th wrong code, each guessed as soon as the one before allowed.
    const std::int64_t kWaits[] = {0, 0, 2, 4, 8, 16, 32, 900, 900};
    std::int64_t now = 0;
    for (const auto wait : kWaits) {
        ASSERT_EQ(guesses.waitMs("room", "guest", now), 0);
        guesses.wrong("room", "guest", now);
        EXPECT_EQ(guesses.waitMs("room", "guest", now), wait * kSecond);
        EXPECT_EQ(guesses.waitMs("room", "other", now), 0);  // the room is still below its own limit
        now += wait * kSecond;
    }
    guesses.right("room", "guest");
    EXPECT_EQ(guesses.waitMs("room", "guest", now), 0);
    // A count nothing was added to for a day ends.
    for (int i = 0; i < 5; ++i) guesses.wrong("room", "late", now);
    EXPECT_GT(guesses.waitMs("room", "late", now), 0);
    EXPECT_EQ(guesses.waitMs("room", "late", now + 86'400 * kSecond), 0);
}

TEST(AccessCodeGuessesTest, FreshIdentitiesFindNoFourDigitCodeInAMonth) {
    AccessCodeGuesses guesses;
    // A new identity for every guess, each guessing the moment the room lets it.
    const std::int64_t month = 30LL * 86'400 * kSecond;
    int made = 0;
    for (std::int64_t now = 0; now < month; ++made) {
        const auto guest = "throwaway-" + std::to_string(made);
        now += guesses.waitMs("room", guest, now);
        guesses.wrong("room", guest, now);
    }
    EXPECT_LT(made, 800);  // under a tenth of the four-digit codes, a thousandth of six digits
    EXPECT_EQ(guesses.waitMs("elsewhere", "throwaway-0", 0), 0);  // other rooms are not held up
    guesses.forgetRoom("room");
    EXPECT_EQ(guesses.waitMs("room", "newcomer", 0), 0);
}

TEST(AccessCodeGuessesTest, AFullRoomForgetsTheGuestWhoseLastGuessIsOldest) {
    AccessCodeGuesses::Limits limits;
    limits.guestsPerRoom = 2;
    limits.roomFree = 100;
    AccessCodeGuesses guesses(limits);
    for (int i = 0; i < 4; ++i) guesses.wrong("room", "first", 0);
    for (int i = 0; i < 4; ++i) guesses.wrong("room", "second", 1);
    guesses.wrong("room", "third", 2);
    EXPECT_EQ(guesses.waitMs("room", "first", 2), 0);
    EXPECT_GT(guesses.waitMs("room", "second", 2), 0);
}

}  // namespace access_code_guesses_test
}  // namespace tarvex::testing
