// The shape of the whole interface definition: numbering, kinds and event tags.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>

#include "tarvex/wire/operations.h"

namespace tarvex::wire {
namespace definition_test {

// Checks the interface definition as a whole instead of one operation at a time. The .def lists
// are expanded through macros into a vector of descriptors or a map of tags, and the tests then
// look for duplicates, order, kinds and totals. Adding or removing an operation or event means
// updating the totals and name sets here.
struct OperationInfo {
    std::int32_t number;
    std::string name;
    Kind kind;
    bool hasError;
};

// Each entry in operations.def expands to one initializer. The values come from the constants of
// the ops type and not from the macro arguments, so the tests see what callers of those types see.
std::vector<OperationInfo> allOperations() {
    return {
#define TARVEX_OPERATION(number, family, Family, name, Name, kind, Error, ...) \
    {ops::Name::kNumber, std::string(ops::Name::kName), ops::Name::kKind, ops::Name::kHasError},
#include "tarvex/wire/definition_macros.h"
#include "operations.def"
#include "tarvex/wire/definition_macros_end.h"
    };
}

// Puts an underscore before each capital: "getCurrentVersion" becomes "get_current_version". The
// casts matter because isupper and tolower are undefined for negative char values.
std::string snakeCase(const std::string& name) {
    std::string out;
    for (char c : name) {
        if (std::isupper(static_cast<unsigned char>(c))) {
            out += '_';
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else {
            out += c;
        }
    }
    return out;
}

// The interface's own operations are numbered 1..358 in the alphabetical order of their snake-case
// names; operations this application adds of its own (keyset paging) come after 358, in the same
// order among themselves.
TEST(Definition, NumbersFollowTheAlphabeticalOrderOfSnakeCaseNames) {
    constexpr std::int32_t kLastOwn = 358;
    std::vector<OperationInfo> own, added;
    std::set<std::int32_t> numbers;
    std::set<std::string> names;
    for (const auto& op : allOperations()) {
        EXPECT_TRUE(numbers.insert(op.number).second) << "number used twice: " << op.number;
        EXPECT_TRUE(names.insert(op.name).second) << "name used twice: " << op.name;
        EXPECT_GE(op.number, 1);
        (op.number <= kLastOwn ? own : added).push_back(op);
    }
    // Fewer than 358, so gaps in the numbering are allowed; the loop below asks only that numbers
    // rise with the names.
    EXPECT_EQ(own.size(), 316u);
    for (auto* group : {&own, &added}) {
        std::sort(group->begin(), group->end(),
                  [](const auto& a, const auto& b) { return snakeCase(a.name) < snakeCase(b.name); });
        for (std::size_t i = 1; i < group->size(); ++i) {
            // Comparing neighbours is enough, since a strict rise between each pair orders the
            // whole group.
            EXPECT_LT((*group)[i - 1].number, (*group)[i].number)
                << (*group)[i - 1].name << " sorts before " << (*group)[i].name;
        }
    }
}

TEST(Definition, KindsAndErrorTypes) {
    std::set<std::string> sync, stream;
    int withoutError = 0;
    for (const auto& op : allOperations()) {
        if (op.kind == Kind::sync) sync.insert(op.name);
        if (op.kind == Kind::stream) stream.insert(op.name);
        if (!op.hasError) ++withoutError;
    }
    EXPECT_EQ(sync, (std::set<std::string>{"defaultRolePermissions", "emoteToken", "formatSafetyNumber",
                                           "getCurrentVersion", "safetyNumbersMatch", "stickerLimits"}));
    EXPECT_EQ(stream, (std::set<std::string>{"downloadUpdate", "watchNetworkEvents"}));
    EXPECT_EQ(withoutError, 17);
}

TEST(Definition, EveryEventTagButTheReservedOneIsUsedOnce) {
    std::map<std::int32_t, std::string> tags;
// Expands to one check per event inside this test; emplace refuses a tag already present, which
// exposes the second user.
#define TARVEX_EVENT(eventTag, Name, factory) \
    EXPECT_TRUE(tags.emplace(eventTag, #Name).second) << "tag used twice: " << eventTag;
#include "tarvex/wire/definition_macros.h"
#include "events.def"
#include "tarvex/wire/definition_macros_end.h"
    EXPECT_EQ(tags.size(), 141u);
    // Walks the range number by number, so a gap is reported with its tag, and an event placed on
    // the reserved tag fails as well.
    for (std::int32_t tag = 0; tag <= kHighestEventTag; ++tag) {
        EXPECT_EQ(tags.count(tag), tag == kReservedEventTag ? 0u : 1u) << tag;
    }
}

}  // namespace definition_test
}  // namespace tarvex::wire
