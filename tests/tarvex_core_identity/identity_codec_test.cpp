/*
 * Checks the encodings an identity is built on by calling the library functions directly: recovery
 * phrases, Base58, peer ids and safety numbers. Known values are compared in both directions where
 * the encoding can be reversed, and damaged input must be refused. Small helpers turn bytes into
 * hex text and a CoreFailure into its message, so that the tables can be plain strings. The peer
 * id tests build on the phrase and Base58 functions, so when several groups fail, look at those
 * first.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core_failure.h"
#include "identity/base58.h"
#include "identity/bip39.h"
#include "identity/bip39_wordlist.h"
#include "identity/identity_key_pair.h"
#include "identity/peer_id.h"
#include "identity/safety_number.h"

namespace tarvex::corelib {
namespace identity_codec_test {

// Reads two digits per byte, so "7f00" gives 7f and 00. A single digit left at the end is dropped,
// and empty text gives no bytes, which the Base58 table uses.
std::vector<std::uint8_t> fromHex(const std::string& hex) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::string toHex(std::span<const std::uint8_t> bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// Returns the message of the CoreFailure that the action throws, or "(no failure)", which contains
// none of the expected texts. Other exceptions pass through and fail the test.
std::string failureOf(auto&& action) {
    try {
        action();
    } catch (const CoreFailure& e) {
        return e.what();
    }
    return "(no failure)";
}

// Published BIP39 vectors (seed with the passphrase "TREZOR").
struct Bip39Vector {
    const char* entropy;
    const char* phrase;
    const char* seed;
};

// Entropy of 16, 20, 24 and 32 bytes gives 12, 15, 18 and 24 words: one checksum bit is added per
// 32 bits and a word holds 11, so (128 + 4) / 11 = 12. A test below takes entry 8 by its index, so
// new entries belong at the end.
const Bip39Vector kBip39Vectors[] = {
    {"00000000000000000000000000000000",
     "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about",
     "c55257c360c07c72029aebc1b53c05ed0362ada38ead3e3e9efa3708e53495531f09a6987599d18264c1e1c92f2cf141630c7a3"
     "c4ab7c81b2f001698e7463b04"},
    {"7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f",
     "legal winner thank year wave sausage worth useful legal winner thank yellow",
     "2e8905819b8723fe2c1d161860e5ee1830318dbf49a83bd451cfb8440c28bd6fa457fe1296106559a3c80937a1c1069be3a3a5b"
     "d381ee6260e8d9739fce1f607"},
    {"ffffffffffffffffffffffffffffffff", "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong",
     "ac27495480225222079d7be181583751e86f571027b0497b5b5d11218e0a8a13332572917f0f8e5a589620c6f15b11c61dee327"
     "651a14c34e18231052e48c069"},
    {"0000000000000000000000000000000000000000",
     "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
     "abandon abandon address",
     "fa08713f46bf5cb48728ceb70e3aae1bc53c5cb7b4e29c5610261d1cbb7be3bed4d805256fec515754d2be35974fc5da678168e"
     "9d9bb0cb70948026923b0def3"},
    {"ffffffffffffffffffffffffffffffffffffffffffffffff",
     "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo when",
     "0cd6e5d827bb62eb8fc1e262254223817fd068a74b5b449cc2f667c3f1f985a76379b43348d952e2265b4cd129090758b3e3c2c"
     "49103b5051aac2eaeb890a528"},
    {"0000000000000000000000000000000000000000000000000000000000000000",
     "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
     "abandon abandon "
     "abandon abandon abandon abandon abandon abandon abandon abandon abandon art",
     "bda85446c68413707090a52022edd26a1c9462295029f2e60cd7c4f2bbd3097170af7a4d73245cafa9c3cca8d561a7c3de6f5d4"
     "a10be8ed2a5e608d68f92fcc8"},
    {"7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f",
     "legal winner thank year wave sausage worth useful legal winner thank year wave sausage worth useful "
     "legal "
     "winner thank year wave sausage worth title",
     "bc09fca1804f7e69da93c2f2028eb238c227f2e9dda30cd63699232578480a4021b146ad717fbb7e451ce9eb835f43620bf5c51"
     "4db0f8add49f5d121449d3e87"},
    {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
     "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo vote",
     "dd48c104698c30cfe2b6142103248622fb7bb0ff692eebb00089b32d22484e1613912f0a5b694407be899ffd31ed3992c456cdf"
     "60f5d4564b8ba3f05a69890ad"},
    {"68a79eaca2324873eacc50cb9c6eca8cc68ea5d936f98787c60c7ebc74e6ce7c",
     "hamster diagram private dutch cause delay private meat slide toddler razor book happy fancy gospel "
     "tennis "
     "maple dilemma loan word shrug inflict delay length",
     "64c87cde7e12ecf6704ab95bb1408bef047c22db4cc7491c4271d170a1b213d20b385bc1588d9c7b38f1b39d415665b8a9030c9"
     "ec653d75e65f847d8fc1fc440"},
};

TEST(Bip39, MatchesThePublishedVectors) {
    for (const auto& v : kBip39Vectors) {
        SCOPED_TRACE(v.entropy);
        const auto entropy = fromHex(v.entropy);
        EXPECT_EQ(bip39EntropyToPhrase(entropy), v.phrase);
        EXPECT_EQ(toHex(bip39PhraseToEntropy(v.phrase).view()), v.entropy);
        EXPECT_EQ(toHex(bip39PhraseToSeed(v.phrase, "TREZOR").view()), v.seed);
    }
}

TEST(Bip39, TheEmbeddedListIsTheStandardOne) {
    const auto& words = bip39EnglishWords();
    EXPECT_EQ(words.front(), "abandon");
    // A word lost or added earlier in the list would shift this one, which the checks of the first
    // and last word would not notice.
    EXPECT_EQ(words[1337], "poet");
    EXPECT_EQ(words.back(), "zoo");
    EXPECT_TRUE(std::is_sorted(words.begin(), words.end()));
    // In a sorted list equal words are neighbours, so finding no equal pair proves that no word
    // occurs twice.
    EXPECT_EQ(std::adjacent_find(words.begin(), words.end()), words.end());
}

TEST(Bip39, ReadsAPhraseTypedWithOtherSpacingAndCase) {
    const std::string typed =
        "  Legal winner THANK year\twave sausage worth useful\n\nlegal  winner thank yellow ";
    EXPECT_EQ(toHex(bip39PhraseToEntropy(typed).view()), "7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f");
}

TEST(Bip39, RefusesBadPhrasesWithoutRepeatingTheirWords) {
    const std::string good = kBip39Vectors[8].phrase;
    std::vector<std::string> words;
    // Splits at single spaces. At the last word find gives npos, which min turns into the length,
    // so start becomes size + 1 and the loop ends.
    for (std::size_t start = 0, end; start < good.size(); start = end + 1) {
        end = std::min(good.find(' ', start), good.size());
        words.push_back(good.substr(start, end - start));
    }
    auto join = [](std::vector<std::string> w) {
        std::string out;
        for (auto& s : w) out += (out.empty() ? "" : " ") + s;
        return out;
    };
    auto swapped = words;
    // Swaps "dutch" and "cause". Both are known words and the count is right, so only the checksum
    // can refuse this phrase.
    std::swap(swapped[3], swapped[4]);
    auto misspelt = words;
    // Index 6 is word 7 in the message, which counts from 1.
    misspelt[6] = "privat";
    auto shortened = words;
    shortened.pop_back();

    struct Case {
        std::string phrase;
        std::string expected;
    } cases[] = {
        {join(swapped), "checksum does not match"},
        {join(misspelt), "word 7 of the recovery phrase is not in the word list"},
        {join(shortened), "not 23"},
        {"", "not 0"},
    };
    for (const auto& c : cases) {
        const auto text = failureOf([&] { bip39PhraseToEntropy(c.phrase); });
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
        // The words of a phrase are secret, so the message may give a position but not a word.
        // "privat" would match the misspelt word and also "private"; "dutch" stands for a word
        // that was spelt correctly.
        EXPECT_EQ(text.find("privat"), std::string::npos) << text;
        EXPECT_EQ(text.find("dutch"), std::string::npos) << text;
    }
}

TEST(Base58, EncodesAndDecodesTheTable) {
    // A leading zero byte becomes one '1': 00 00 01 gives "11" for the zeros and "2" for the last
    // byte. Without that rule decoding could not restore the length.
    const std::pair<const char*, const char*> table[] = {
        {"", ""},
        {"00", "1"},
        {"000001", "112"},
        {"68656c6c6f20776f726c64", "StV1DL6CwTryKyV"},
        {"0000287fb4cd", "11233QC4"},
        {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f2021222324252627",
         "fAhYWqs6ctsWHNZtpYJNB9BxxQPq4Pa5LkbLC3wpAHLipXE7tXVY"},
    };
    for (const auto& [hex, text] : table) {
        EXPECT_EQ(base58Encode(fromHex(hex)), text) << hex;
        const auto decoded = base58Decode(text);
        ASSERT_TRUE(decoded) << text;
        EXPECT_EQ(toHex(*decoded), hex);
    }
    for (const char* bad : {"0", "O", "I", "l", "12 3", "abc+"}) EXPECT_FALSE(base58Decode(bad)) << bad;
}

// 32 bytes 00 01 .. 1f as the entropy of a fixed phrase.
std::vector<std::uint8_t> fixedEntropy() {
    std::vector<std::uint8_t> e(32);
    for (int i = 0; i < 32; ++i) e[i] = static_cast<std::uint8_t>(i);
    return e;
}

// Pins the steps from entropy through phrase and seed to key pair and peer id. If a derived value
// changed, the phrase of an existing identity would lead to another peer id.
TEST(PeerId, AFixedPhraseGivesAFixedPeerId) {
    const auto entropy = fixedEntropy();
    ASSERT_EQ(bip39EntropyToPhrase(entropy),
              "abandon amount liar amount expire adjust cage candy arch gather drum bullet absurd math era "
              "live bid "
              "rhythm alien crouch range attend journey unaware");
    const auto seed = bip39PhraseToSeed(bip39EntropyToPhrase(entropy));
    EXPECT_EQ(toHex(std::span(seed.data(), 32)),
              "0a6d060f6242aece4b074e48e7d8166f792a9b2bb7b295fa5ac289eda7647290");
    const auto keys = IdentityKeyPair::fromEntropy(entropy);
    EXPECT_EQ(toHex(keys.publicKey()), "6a8eac28582e0a3b19f4f1e799d34c19cb076d38e9c80a13852a92cb885babcd");
    EXPECT_EQ(keys.peerId(), "12D3KooWGzKZj578w8u9naoGRsvqqUDCk3b9X4TfM7j2oqjRGjkG");
    EXPECT_EQ(publicKeyFromPeerId(keys.peerId()), keys.publicKey());
}

TEST(PeerId, EveryEd25519KeyGivesAnIdThatStartsWith12D3KooWAndGivesTheKeyBack) {
    ASSERT_GE(sodium_init(), 0);
    for (int i = 0; i < 50; ++i) {
        std::uint8_t seed[32];
        randombytes_buf(seed, sizeof seed);
        const auto keys = IdentityKeyPair::fromSeed(seed);
        const auto id = keys.peerId();
        EXPECT_EQ(id.rfind("12D3KooW", 0), 0u) << id;
        // The id encodes 38 bytes, a 6-byte header and the 32-byte key. The header is the same for
        // Ed25519 keys, which fixes the first characters.
        EXPECT_EQ(id.size(), 52u) << id;
        EXPECT_EQ(publicKeyFromPeerId(id), keys.publicKey()) << id;
    }
}

TEST(PeerId, RefusesTextsThatAreNotTheIdOfAnEd25519Key) {
    const auto good = IdentityKeyPair::fromEntropy(fixedEntropy()).peerId();
    auto bytes = *base58Decode(good);
    // Changes a copy of the good id's bytes and encodes it again, so the result is valid Base58
    // and is refused for its content.
    auto encodeWith = [&](auto change) {
        auto copy = bytes;
        change(copy);
        return base58Encode(copy);
    };
    // The first four are empty, one character short, one too long, and one with a character
    // outside the Base58 alphabet. The last has the Qm form, which holds a hash, so no key can be
    // read from it.
    const std::string cases[] = {
        "",
        good.substr(0, good.size() - 1),
        good + "1",
        "0" + good.substr(1),
        encodeWith([](auto& b) { b[2] = 0x09; }),                           // another key type
        encodeWith([](auto& b) { b[0] = 0x12; }),                           // another hash function
        encodeWith([](auto& b) { std::fill(b.begin() + 6, b.end(), 0); }),  // not a usable point
        "QmYyQSo1c1Ym7orWxLYvCrM2EmxFTANf8wXmmE7DWjhx5N",
    };
    for (const auto& text : cases) EXPECT_FALSE(publicKeyFromPeerId(text)) << text;
}

TEST(SafetyNumber, IsTheSameFromBothSidesAndDiffersBetweenPairs) {
    const auto a = IdentityKeyPair::fromEntropy(fixedEntropy()).publicKey();
    auto otherEntropy = fixedEntropy();
    otherEntropy[0] = 0xaa;
    const auto b = IdentityKeyPair::fromEntropy(otherEntropy).publicKey();
    otherEntropy[1] = 0xbb;
    const auto c = IdentityKeyPair::fromEntropy(otherEntropy).publicKey();

    const auto ab = safetyNumber(a, b);
    EXPECT_EQ(ab.size(), kSafetyNumberDigits);
    EXPECT_TRUE(std::all_of(ab.begin(), ab.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) << ab;
    EXPECT_EQ(safetyNumber(b, a), ab);
    EXPECT_NE(safetyNumber(a, c), ab);
    // The halves belong to the keys: the pair a, c shares a's half with a, b.
    const auto ac = safetyNumber(a, c);
    // The smaller key in byte order has its 30 digits first. If a is smaller than b but larger
    // than c, its half is digits 0 to 29 of ab and 30 to 59 of ac. Ordering by key, not by side,
    // lets both people read the same number.
    const bool aFirst = std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
    const bool aFirstWithC = std::lexicographical_compare(a.begin(), a.end(), c.begin(), c.end());
    EXPECT_EQ(ab.substr(aFirst ? 0 : 30, 30), ac.substr(aFirstWithC ? 0 : 30, 30));
}

TEST(SafetyNumber, FormatsInGroupsOfFiveAndMatchesIgnoringWhiteSpace) {
    // White space in the input is dropped before grouping, and a short last group is kept with no
    // space after it: 12 digits give groups of 5, 5 and 2.
    const std::pair<std::string, std::string> formats[] = {
        {"123456789012", "12345 67890 12"},
        {"12345 67890\n12", "12345 67890 12"},
        {"", ""},
        {"12345", "12345"},
    };
    for (const auto& [in, out] : formats) EXPECT_EQ(formatSafetyNumber(in), out) << in;

    const std::string own = "123456789012345";
    EXPECT_TRUE(safetyNumbersMatch(own, own));
    EXPECT_TRUE(safetyNumbersMatch(own, " 12345 67890\n12345\t"));
    EXPECT_TRUE(safetyNumbersMatch(own, formatSafetyNumber(own)));
    EXPECT_FALSE(safetyNumbersMatch(own, "12345 67890 12346"));
    EXPECT_FALSE(safetyNumbersMatch(own, "1234567890"));
    // Two empty numbers are equal as text and still do not match, so an absent number cannot pass
    // as a verified one. White space alone counts as empty.
    EXPECT_FALSE(safetyNumbersMatch("", ""));
    EXPECT_FALSE(safetyNumbersMatch("", "   "));
}

}  // namespace identity_codec_test
}  // namespace tarvex::corelib
