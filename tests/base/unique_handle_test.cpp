/*
 * Checks UniqueHandle's ownership rules with traits that treat non-negative ints as resources and
 * record each close in the shared released vector. Static assertions pin the type to move-only and
 * nothrow. The table of cases runs each scenario and then compares the closes it caused with the
 * expected list.
 */
#include "base/unique_handle.hpp"

#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

namespace lanfan {
namespace {

// Values 0 and up are resources; each release is written down, so a double or missing one shows.
std::vector<int> released;

// none() gives -1 as the empty value; holds() decides which values get closed.
struct RecordingTraits {
    using value_type = int;
    static int none() noexcept { return -1; }
    static bool holds(int value) noexcept { return value >= 0; }
    static void close(int value) noexcept { released.push_back(value); }
};
using Owner = UniqueHandle<RecordingTraits>;

static_assert(!std::is_copy_constructible_v<Owner> && !std::is_copy_assignable_v<Owner>);
static_assert(std::is_nothrow_move_constructible_v<Owner> && std::is_nothrow_move_assignable_v<Owner>);
static_assert(std::is_nothrow_destructible_v<Owner>);

TEST(UniqueHandle, EachValueIsReleasedOnceByWhoeverHoldsItLast) {
    struct Case {
        const char* what;
        void (*steps)();
        std::vector<int> released;
    };
    const std::vector<Case> cases = {
        {"going out of scope", [] { Owner a(1); }, {1}},
        {"holding nothing", [] { Owner a; Owner b(-1); }, {}},
        {"moved out: only the new owner releases",
         [] {
             Owner a(1);
             Owner b(std::move(a));
             EXPECT_FALSE(a);
             EXPECT_EQ(b.get(), 1);
             EXPECT_TRUE(released.empty());
         },
         {1}},
        {"moved over a held value: that one goes first",
         [] {
             Owner a(1);
             Owner b(2);
             b = std::move(a);
             // Assigning over b closes its value 2 first; value 1 is closed later, when b goes out
             // of scope, which gives {2, 1}.
             EXPECT_EQ(released, std::vector<int>{2});
             EXPECT_EQ(b.get(), 1);
         },
         {2, 1}},
        {"moved onto itself: kept",
         [] {
             Owner a(1);
             Owner& same = a;
             // A self-move through a reference must neither close nor drop the value.
             a = std::move(same);
             EXPECT_EQ(a.get(), 1);
             EXPECT_TRUE(released.empty());
         },
         {1}},
        {"reset to another value",
         [] {
             Owner a(1);
             a.reset(2);
             EXPECT_EQ(released, std::vector<int>{1});
             a.reset();
             EXPECT_FALSE(a);
             // Resetting an empty owner closes nothing, so only 1 and 2 appear.
             a.reset();
         },
         {1, 2}},
        {"released to the caller: never released here",
         [] {
             Owner a(1);
             EXPECT_EQ(a.release(), 1);
             EXPECT_FALSE(a);
             EXPECT_EQ(a.get(), -1);
         },
         {}},
        {"zero is a resource too", [] { EXPECT_TRUE(Owner(0)); }, {0}},
    };
    for (const Case& c : cases) {
        // released is shared by all cases, so it is emptied before each one.
        released.clear();
        c.steps();
        EXPECT_EQ(released, c.released) << c.what;
    }
}

}  // namespace
}  // namespace lanfan
