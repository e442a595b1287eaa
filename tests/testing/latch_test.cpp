// The tests' latch: a wait ends when the count reaches zero, and a wait that is never released
// fails the test where it waits, naming what it waited for.
#include "testing/latch.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace lanfan::testing {
namespace {

using std::chrono::milliseconds;

TEST(Latch, AWaitEndsWhenTheCountReachesZero) {
    Latch latch(2);
    std::thread other([&] { latch.arrive_and_wait("the test thread"); });
    EXPECT_FALSE(latch.wait_for(milliseconds(1)));
    EXPECT_TRUE(latch.arrive_and_wait("the other thread"));
    other.join();
    EXPECT_TRUE(latch.try_wait());
    EXPECT_TRUE(latch.wait_for(milliseconds(0))) << "a reached latch lets every later wait through";
}

TEST(Latch, AWaitThatIsNeverReleasedFailsNamingIt) {
    const Latch latch(1);
    bool released = true;
    EXPECT_NONFATAL_FAILURE(released = latch.wait("the request to reach the service", milliseconds(20)),
                            "waiting for the request to reach the service");
    EXPECT_FALSE(released);
}

}  // namespace
}  // namespace lanfan::testing
