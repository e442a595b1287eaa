#include "app/dispatcher.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "app/command_table.hpp"
#include "testing/test_services.hpp"

namespace lanfan {
namespace {

// Collects the one answer of a call, with the thread that gave it.
struct Answer {
    std::mutex mutex;
    std::condition_variable done;
    int count = 0;
    CommandOutcome outcome;
    std::thread::id thread;

    CommandResponder responder() {
        return CommandResponder([this](CommandOutcome o) {
            std::lock_guard lock(mutex);
            ++count;
            outcome = std::move(o);
            thread = std::this_thread::get_id();
            done.notify_all();
        });
    }
    void wait() {
        std::unique_lock lock(mutex);
        done.wait(lock, [this] { return count > 0; });
    }
};

json::Value args_of(std::initializer_list<std::pair<const std::string, json::Value>> members) {
    return json::Value(json::Object(members));
}

class DispatcherTest : public ::testing::Test {
protected:
    ThreadPool pool{4};
    Dispatcher dispatcher{pool};
    testing::TestServices services;

    bool call(const std::string& name, CommandArgs args, Answer& answer) {
        return dispatcher.dispatch_command(CommandCall{services.app(), name, std::move(args), answer.responder()});
    }
};

TEST_F(DispatcherTest, TableHoldsTheFourteenCommandsWithTheirModes) {
    const std::pair<std::string_view, CommandMode> expected[] = {
        {"add_account", CommandMode::Local},  {"open_account", CommandMode::Local},
        {"delete_account", CommandMode::Local}, {"list_accounts", CommandMode::Local},
        {"list_platforms", CommandMode::Local}, {"local_data_path", CommandMode::Local},
        {"login", CommandMode::Task},         {"register", CommandMode::Task},
        {"verify_email", CommandMode::Task},  {"forgot_password", CommandMode::Task},
        {"reset_password", CommandMode::Task}, {"logout", CommandMode::Task},
        {"auth_status", CommandMode::Task},   {"sync_accounts", CommandMode::Task},
    };
    ASSERT_EQ(command_table().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(command_table()[i].name, expected[i].first);
        EXPECT_EQ(command_table()[i].mode, expected[i].second) << expected[i].first;
    }
}

TEST_F(DispatcherTest, UnknownNamesAreReleasedUnanswered) {
    for (const char* name : {"Add_account", "add_account ", "add-account", "", "LIST_PLATFORMS"}) {
        Answer answer;
        EXPECT_FALSE(call(name, args_of({}), answer)) << name;
        EXPECT_EQ(answer.count, 0) << name;
    }
}

TEST_F(DispatcherTest, LocalArgumentFailuresAreAnsweredBeforeReturning) {
    struct Case {
        std::string command;
        CommandArgs args;
        std::string message;
    };
    const std::string raw_reason = "command open_account expected a value for key id but the IPC call used a bytes payload";
    const Case cases[] = {
        {"add_account", args_of({{"platform", "douyin"}, {"label", nullptr}, {"browser", "edge"}}),
         "invalid args `label` for command `add_account`: invalid type: null, expected a string"},
        {"add_account", args_of({{"platform", true}}),
         "invalid args `platform` for command `add_account`: invalid type: boolean `true`, expected a string"},
        {"add_account", args_of({{"platform", "x"}, {"label", 5}}),
         "invalid args `label` for command `add_account`: invalid type: integer `5`, expected a string"},
        {"add_account", args_of({{"platform", "x"}, {"label", -3}}),
         "invalid args `label` for command `add_account`: invalid type: integer `-3`, expected a string"},
        {"add_account", args_of({{"platform", 1.5}}),
         "invalid args `platform` for command `add_account`: invalid type: floating point `1.5`, expected a string"},
        {"add_account", args_of({{"platform", json::Array{}}}),
         "invalid args `platform` for command `add_account`: invalid type: sequence, expected a string"},
        {"add_account",
         args_of({{"platform", "x"}, {"label", "y"}, {"browser", "edge"}, {"customName", json::Object{}}}),
         "invalid args `customName` for command `add_account`: invalid type: map, expected a string"},
        {"open_account", args_of({{"id", "abc"}}),
         "invalid args `target` for command `open_account`: command open_account missing required key target"},
        {"delete_account", json::Value(json::Array{"abc"}),
         "invalid args `id` for command `delete_account`: command delete_account missing required key id"},
        {"open_account", RawBytes{"\x01\x02"}, "invalid args `id` for command `open_account`: " + raw_reason},
    };
    for (const Case& c : cases) {
        Answer answer;
        EXPECT_TRUE(call(c.command, c.args, answer));
        ASSERT_EQ(answer.count, 1) << c.message;
        EXPECT_FALSE(answer.outcome.ok);
        EXPECT_EQ(answer.outcome.body, c.message);
        EXPECT_EQ(answer.thread, std::this_thread::get_id());
    }
}

TEST_F(DispatcherTest, TaskArgumentFailureArrivesFromAWorker) {
    Answer answer;
    EXPECT_TRUE(call("login", args_of({{"email", "a@b.c"}}), answer));
    answer.wait();
    EXPECT_EQ(answer.count, 1);
    EXPECT_EQ(answer.outcome.body,
              "invalid args `password` for command `login`: command login missing required key password");
    EXPECT_NE(answer.thread, std::this_thread::get_id());
}

TEST_F(DispatcherTest, EveryTaskCallIsAnsweredExactlyOnce) {
    constexpr int calls = 200;
    std::vector<std::unique_ptr<Answer>> answers;
    for (int i = 0; i < calls; ++i) {
        answers.push_back(std::make_unique<Answer>());
        const char* name = i % 2 ? "logout" : "verify_email";
        EXPECT_TRUE(call(name, args_of({{"email", "a@b.c"}}), *answers.back()));
    }
    for (auto& a : answers) a->wait();
    for (auto& a : answers) {
        EXPECT_EQ(a->count, 1);
        EXPECT_NE(a->thread, std::this_thread::get_id());
    }
}

TEST(CommandResponderTest, SecondAnswerIsDropped) {
    int count = 0;
    CommandResponder responder([&](CommandOutcome) { ++count; });
    CommandResponder copy = responder;
    responder.resolve("null");
    copy.reject("late");
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(copy.used());
}

}  // namespace
}  // namespace lanfan
