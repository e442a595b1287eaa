// The Secret Service backend against real D-Bus peers. Each suite needs its own surroundings,
// chosen by the CTest entry that runs it:
//   Keyring.*       inside with_keyring.sh (a private bus with an unlocked GNOME Keyring)
//   NoService.*     with DBUS_SESSION_BUS_ADDRESS naming a socket that does not exist, no display
//   StuckService.*  on a private bus without a keyring (dbus-run-session)

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/text.hpp"
#include "platform/libsecret_store.hpp"
#include "testing/keyring_items.hpp"
#include "testing/thread_starters.hpp"

namespace lanfan {
namespace {

const SecretTarget kTarget{"com.lanfan.steward", "current-session"};

std::unique_ptr<SecretEntry> open_entry(SecretStore& store) {
    auto entry = store.open(kTarget);
    if (!entry) ADD_FAILURE() << "open failed: " << entry.error();
    return entry ? std::move(*entry) : nullptr;
}

std::optional<std::string> read_ok(SecretStore& store) {
    auto entry = open_entry(store);
    if (!entry) return std::nullopt;
    auto text = entry->read();
    if (!text) {
        ADD_FAILURE() << "read failed: " << text.error();
        return std::nullopt;
    }
    return *text;
}

void write_ok(SecretStore& store, const std::string& secret) {
    auto entry = open_entry(store);
    ASSERT_TRUE(entry);
    auto written = entry->write(secret);
    ASSERT_TRUE(written) << written.error();
}

void remove_ok(SecretStore& store) {
    auto entry = open_entry(store);
    ASSERT_TRUE(entry);
    auto removed = entry->remove();
    ASSERT_TRUE(removed) << removed.error();
}

// Items that carry the entry's two attributes, whatever their schema.
int count_items() {
    GError* error = nullptr;
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>("com.lanfan.steward"));
    g_hash_table_insert(attributes, const_cast<char*>("user"), const_cast<char*>("current-session"));
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    EXPECT_EQ(error, nullptr);
    GList* items = secret_service_search_sync(service, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
    EXPECT_EQ(error, nullptr);
    const int count = static_cast<int>(g_list_length(items));
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attributes);
    g_object_unref(service);
    return count;
}

// Locks (true) or unlocks-without-prompt state of the default keyring.
void lock_default_keyring() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    ASSERT_EQ(error, nullptr);
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_EQ(error, nullptr);
    ASSERT_NE(collection, nullptr);
    GList objects{collection, nullptr, nullptr};
    secret_service_lock_sync(service, &objects, nullptr, nullptr, &error);
    ASSERT_EQ(error, nullptr);
    EXPECT_TRUE(secret_collection_get_locked(collection));
    g_object_unref(collection);
    g_object_unref(service);
}

TEST(Keyring, SaveLoadReplaceAndClear) {
    LibsecretStore store;
    EXPECT_EQ(read_ok(store), std::nullopt);

    const std::string first = R"({"user":{"id":"u-1","email":"a@example.com","plan":"免费"},"x":"\"\\"})";
    write_ok(store, first);
    EXPECT_EQ(read_ok(store), first);

    write_ok(store, "second");
    EXPECT_EQ(read_ok(store), "second");
    EXPECT_EQ(count_items(), 1) << "a replaced secret must not leave a second item";

    remove_ok(store);
    EXPECT_EQ(read_ok(store), std::nullopt);
    EXPECT_EQ(count_items(), 0);
    remove_ok(store);  // nothing to delete is not a failure
}

TEST(Keyring, LengthLimitCountsUtf16UnitsAndKeepsPreviousSecret) {
    LibsecretStore store;
    write_ok(store, "previous");

    // "😀" is two UTF-16 code units and four UTF-8 bytes.
    const std::string at_limit = std::string(1278, 'a') + "😀";
    ASSERT_EQ(count_utf16_units(at_limit), 1280u);
    write_ok(store, at_limit);
    EXPECT_EQ(read_ok(store), at_limit);

    const std::string over = at_limit + "b";
    auto entry = open_entry(store);
    ASSERT_TRUE(entry);
    auto refused = entry->write(over);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");
    EXPECT_EQ(read_ok(store), at_limit);
    remove_ok(store);
}

TEST(Keyring, FindsAnItemWrittenByAnotherProgramUnderTheSameAttributes) {
    ASSERT_TRUE(testing::store_elsewhere("org.example.Other", "written elsewhere"));

    LibsecretStore store;
    EXPECT_EQ(read_ok(store), "written elsewhere");
    remove_ok(store);
    EXPECT_EQ(count_items(), 0);
}

// With items of other programs present, a read could find any of them: a write must leave the
// secret just written as the only one, and a removal none.
TEST(Keyring, WriteAndRemoveActOnEveryItemAReadCanFind) {
    LibsecretStore store;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_TRUE(testing::store_elsewhere("org.example.Other", "{}"));
        EXPECT_TRUE(testing::store_elsewhere("org.example.Tagged", "not a session", "1"));
        write_ok(store, "ours");
        EXPECT_EQ(count_items(), 1);
        EXPECT_EQ(read_ok(store), "ours");
    }
    EXPECT_TRUE(testing::store_elsewhere("org.example.Other", "{}"));
    remove_ok(store);
    EXPECT_EQ(count_items(), 0);
    EXPECT_EQ(read_ok(store), std::nullopt);
}

TEST(Keyring, SecretThatIsNotUtf8IsRefusedOnRead) {
    const SecretSchema schema = {
        "org.example.Binary", SECRET_SCHEMA_NONE,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    GError* error = nullptr;
    SecretValue* value = secret_value_new("{\xff\xfe}", 4, "application/octet-stream");
    ASSERT_TRUE(secret_password_store_binary_sync(&schema, SECRET_COLLECTION_DEFAULT, "binary", value, nullptr,
                                                  &error, "service", "com.lanfan.steward", "user",
                                                  "current-session", nullptr));
    secret_value_unref(value);
    ASSERT_EQ(error, nullptr);

    LibsecretStore store;
    auto entry = open_entry(store);
    ASSERT_TRUE(entry);
    auto text = entry->read();
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), "Data is not UTF-8 encoded");
    remove_ok(store);
}

// The gate reads on the main thread while tasks write on workers: calls from several threads at
// once must each see a whole secret.
TEST(Keyring, CallsFromSeveralThreads) {
    LibsecretStore store;
    std::vector<std::string> secrets;
    for (int t = 0; t < 4; ++t) secrets.push_back(std::string(200 + t, static_cast<char>('a' + t)));
    std::vector<std::string> failures(secrets.size());
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < secrets.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 15; ++i) {
                auto entry = store.open(kTarget);
                if (!entry) return void(failures[t] = entry.error());
                if (auto w = (*entry)->write(secrets[t]); !w) return void(failures[t] = w.error());
                auto r = (*entry)->read();
                if (!r) return void(failures[t] = r.error());
                if (!*r || std::find(secrets.begin(), secrets.end(), **r) == secrets.end())
                    return void(failures[t] = "read something never written");
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (const std::string& failure : failures) EXPECT_EQ(failure, "");
    EXPECT_EQ(count_items(), 1);
    remove_ok(store);
}

// Writers that replace and remove the entry on other threads delete items that a read or a removal
// has just found: such an item counts as gone, so every call succeeds and every read sees no
// secret or one of those written.
TEST(Keyring, ItemsDeletedByOtherThreadsDuringACallCountAsGone) {
    LibsecretStore store;
    const std::vector<std::string> secrets{std::string(300, 'x'), std::string(301, 'y')};
    std::vector<std::string> failures(secrets.size() + 1);
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (std::size_t t = 0; t < secrets.size(); ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < 30; ++i) {
                auto entry = store.open(kTarget);
                if (!entry) return void(failures[t] = entry.error());
                auto done = i % 2 == 0 ? (*entry)->write(secrets[t]) : (*entry)->remove();
                if (!done) return void(failures[t] = done.error());
            }
        });
    }
    std::thread reader([&] {
        while (!stop.load()) {
            auto entry = store.open(kTarget);
            if (!entry) return void(failures.back() = entry.error());
            auto r = (*entry)->read();
            if (!r) return void(failures.back() = r.error());
            if (*r && std::find(secrets.begin(), secrets.end(), **r) == secrets.end())
                return void(failures.back() = "read something never written");
        }
    });
    for (auto& writer : writers) writer.join();
    stop = true;
    reader.join();
    for (const std::string& failure : failures) EXPECT_EQ(failure, "");
    remove_ok(store);
    EXPECT_EQ(count_items(), 0);
}

// Each operation starts a thread that watches its time limit. When none can start, the operation
// fails with the system's reason before it asks the service anything, and the entry is untouched.
TEST(Keyring, AnOperationWhoseWatcherCannotStartFailsAndChangesNothing) {
    enum class Step { Open, Read, Write, Remove };
    const struct {
        Step step;
        int watchers_started;  // before the one that cannot start: the open's, for an entry's operation
    } cases[] = {{Step::Open, 0}, {Step::Read, 1}, {Step::Write, 1}, {Step::Remove, 1}};

    LibsecretStore store;
    write_ok(store, "kept");
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.step));
        LibsecretStore limited(LibsecretStore::kDefaultTimeLimit,
                               testing::limited_starter(std::make_shared<std::atomic<int>>(c.watchers_started)));
        auto entry = limited.open(kTarget);
        Result<void> outcome;
        if (c.step == Step::Open || !entry) {
            outcome = entry ? Result<void>() : fail(entry.error());
        } else if (c.step == Step::Read) {
            auto text = (*entry)->read();
            outcome = text ? Result<void>() : fail(text.error());
        } else {
            outcome = c.step == Step::Write ? (*entry)->write("replaced") : (*entry)->remove();
        }
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), "Platform secure storage failure: Resource temporarily unavailable (os error 11)");
        EXPECT_EQ(read_ok(store), "kept");
    }
    remove_ok(store);
}

// Runs last in this suite: it leaves the keyring locked.
TEST(Keyring, ZLockedKeyringIsNotReadAsNoEntry) {
    LibsecretStore store(std::chrono::milliseconds(3000));
    write_ok(store, "kept while locked");
    lock_default_keyring();

    // Nobody can answer the unlock prompt here: the read must fail, never report "no entry".
    auto entry = open_entry(store);
    ASSERT_TRUE(entry);
    auto text = entry->read();
    ASSERT_FALSE(text) << "read gave " << (text->has_value() ? "a secret" : "no entry");
    EXPECT_TRUE(text.error().starts_with("Platform secure storage failure: ") ||
                text.error().starts_with("Couldn't access platform secure storage: "))
        << text.error();

    auto removed = entry->remove();
    EXPECT_FALSE(removed) << "a delete in a locked keyring must not report success";
}

TEST(NoService, OpenFailsWithTheAccessDescription) {
    LibsecretStore store;
    auto entry = store.open(kTarget);
    ASSERT_FALSE(entry);
    EXPECT_TRUE(entry.error().starts_with("Couldn't access platform secure storage: ")) << entry.error();
    EXPECT_GT(entry.error().size(), std::string_view("Couldn't access platform secure storage: ").size());
}

// A peer that owns the Secret Service's name and never answers a call.
class SilentPeer {
public:
    SilentPeer() {
        GError* error = nullptr;
        char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        EXPECT_EQ(error, nullptr);
        connection_ = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_free(address);
        EXPECT_EQ(error, nullptr);
        g_dbus_connection_add_filter(connection_, &SilentPeer::drop_calls, nullptr, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.secrets", 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        EXPECT_EQ(error, nullptr);
        guint32 result = 0;
        if (reply) {
            g_variant_get(reply, "(u)", &result);
            g_variant_unref(reply);
        }
        EXPECT_EQ(result, 1u) << "the name must now be ours";
    }
    ~SilentPeer() {
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }

private:
    static GDBusMessage* drop_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
        if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
            g_object_unref(message);
            return nullptr;
        }
        return message;
    }

    GDBusConnection* connection_ = nullptr;
};

TEST(StuckService, EveryCallEndsAtTheTimeLimit) {
    SilentPeer peer;
    LibsecretStore store(std::chrono::milliseconds(300));
    auto entry = store.open(kTarget);
    ASSERT_FALSE(entry);
    EXPECT_EQ(entry.error(), "Couldn't access platform secure storage: no answer from the Secret Service within 300 ms");
}

}  // namespace
}  // namespace lanfan
