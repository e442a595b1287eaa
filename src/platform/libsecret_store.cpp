#include "platform/libsecret_store.hpp"

#include <libsecret/secret.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "base/barrier.hpp"
#include "base/text.hpp"
#include "platform/owners.hpp"

namespace lanfan {
namespace {

// Items are matched on these two attributes alone (not on the schema name), so an item written
// by another program under the same service and user is found as well.
const SecretSchema kSchema = {
    "com.lanfan.steward.Session",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

using TablePtr = OwnedPtr<GHashTable, g_hash_table_unref>;

// secret_value_unref takes a gpointer, so OwnedPtr's typed release does not fit it.
struct ValueUnref {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// A list of GObjects, each unreferenced with the list.
class ObjectList {
public:
    explicit ObjectList(GList* list = nullptr) : list_(list) {}
    ObjectList(const ObjectList&) = delete;
    ObjectList& operator=(const ObjectList&) = delete;
    ~ObjectList() { g_list_free_full(list_, g_object_unref); }
    GList* get() const { return list_; }
    GList** out() { return &list_; }

private:
    GList* list_;
};

std::string time_limit_text(std::chrono::milliseconds limit) {
    return "no answer from the Secret Service within " + std::to_string(limit.count()) + " ms";
}

// A cancellable that a watcher thread cancels when the time limit passes. The synchronous libsecret
// calls run their own main loop, so no timer source of the caller's loop would fire meanwhile.
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds limit) : limit_(limit), cancellable_(g_cancellable_new()) {}
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
    ~Deadline() {
        if (!watcher_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_one();
        watcher_.join();
    }

    // Starts the watcher, before the first call to the service; when no thread can be started,
    // the store's description of that failure.
    Result<void> start(const ThreadStarter& starter) {
        auto thread = starter([this] { watch(); });
        if (!thread) return fail(std::string(kSecretStoreFailureHead) + thread.error());
        watcher_ = std::move(*thread);
        return {};
    }

    GCancellable* cancellable() const { return cancellable_.get(); }

    // Why the calls were cancelled, as the store's failure description: the time limit passed, or
    // the watch itself failed; none while the calls may run.
    std::optional<std::string> cause() const {
        switch (state_.load(std::memory_order_acquire)) {
            case State::Expired:
                return std::string(kSecretStoreAccessHead) + time_limit_text(limit_);
            case State::WatchFailed:
                return std::string(kSecretStoreFailureHead) + "the time limit could not be watched: " +
                       watch_failure_;
            case State::Watching:
                break;
        }
        return std::nullopt;
    }

private:
    enum class State { Watching, Expired, WatchFailed };

    // The watcher thread's entry. Nothing may leave it: a wait that fails ends the calls at once,
    // which then fail with its description, rather than leave them without a limit.
    void watch() noexcept {
        auto failure = catch_all([this] { wait_for_limit(); });
        if (!failure) return;
        catch_all([&] { watch_failure_ = std::move(*failure); });
        state_.store(State::WatchFailed, std::memory_order_release);
        g_cancellable_cancel(cancellable_.get());
    }

    void wait_for_limit() {
        std::unique_lock lock(mutex_);
        if (wake_.wait_for(lock, limit_, [this] { return done_; })) return;
        state_.store(State::Expired, std::memory_order_release);
        g_cancellable_cancel(cancellable_.get());
    }

    std::chrono::milliseconds limit_;
    ObjectPtr<GCancellable> cancellable_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::atomic<State> state_{State::Watching};
    std::string watch_failure_;  // written by the watcher before state_ says WatchFailed
    std::thread watcher_;
};

std::string error_message(GError* error) {
    if (error == nullptr) return "unknown error";
    if (g_dbus_error_is_remote_error(error)) g_dbus_error_strip_remote_error(error);
    return error->message;
}

// Whether the failure means that the service could not be reached at all.
bool is_access_error(const GError* error) {
    if (error == nullptr) return false;
    if (error->domain == G_IO_ERROR) return true;
    if (error->domain != G_DBUS_ERROR) return false;
    switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_REPLY:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_TIMEOUT:
        case G_DBUS_ERROR_TIMED_OUT:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
            return true;
        default:
            return false;
    }
}

// Whether the failure says that the item called no longer exists: another thread or program deleted
// it after the search that found it. GNOME Keyring answers UnknownMethod (the item's interface is
// gone from the path) or GDBus UnknownObject; the interface's own name for it is NoSuchObject.
bool is_vanished_item_error(const GError* error) {
    if (error == nullptr) return false;
    if (error->domain == G_DBUS_ERROR) {
        return error->code == G_DBUS_ERROR_UNKNOWN_METHOD || error->code == G_DBUS_ERROR_UNKNOWN_OBJECT ||
               error->code == G_DBUS_ERROR_UNKNOWN_INTERFACE;
    }
    return g_error_matches(error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT);
}

// How many times a call starts again when an item it found or created vanished before it could be
// loaded, read or deleted. Writers replace items in a few calls, so a new search soon finds a
// settled state.
constexpr int kSearchAttempts = 8;

std::string failure_text(GError* error, const Deadline& deadline) {
    if (auto cause = deadline.cause()) return std::move(*cause);
    const bool access = is_access_error(error);
    return std::string(access ? kSecretStoreAccessHead : kSecretStoreFailureHead) + error_message(error);
}

class LibsecretEntry final : public SecretEntry {
public:
    LibsecretEntry(ObjectPtr<SecretService> service, const SecretTarget& target, std::chrono::milliseconds limit,
                   ThreadStarter start_watcher)
        : service_(std::move(service)), target_(target), limit_(limit), start_watcher_(std::move(start_watcher)) {}

    // An item that a writer deletes between the search and the loading of the item or its secret
    // makes the read search again: it then finds the writer's new item, or none.
    Result<std::optional<std::string>> read() override {
        Deadline deadline(limit_);
        if (auto started = deadline.start(start_watcher_); !started) return fail(std::move(started.error()));
        for (int attempt = 1;; ++attempt) {
            const bool may_retry = attempt < kSearchAttempts;
            GError* raw = nullptr;
            ObjectList items(secret_service_search_sync(
                service_.get(), &kSchema, attributes().get(),
                static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
                deadline.cancellable(), &raw));
            ErrorPtr error(raw);
            if (error) {
                if (may_retry && is_vanished_item_error(error.get())) continue;
                return fail(failure_text(error.get(), deadline));
            }
            if (items.get() == nullptr) return std::optional<std::string>();

            auto* item = static_cast<SecretItem*>(items.get()->data);
            ValuePtr value(secret_item_get_secret(item));
            if (!value) {
                // An unlocked item whose secret did not come was deleted after the search.
                if (may_retry && !secret_item_get_locked(item)) continue;
                // The item exists but its keyring stayed locked (the unlock was refused or dismissed).
                return fail(std::string(kSecretStoreFailureHead) + "the keyring holding the entry is locked");
            }
            gsize length = 0;
            const gchar* bytes = secret_value_get(value.get(), &length);
            std::string text(bytes == nullptr ? "" : bytes, bytes == nullptr ? 0 : length);
            if (!is_valid_utf8(text)) return fail(std::string(kSecretNotUtf8));
            return std::optional<std::string>(std::move(text));
        }
    }

    Result<void> remove() override {
        Deadline deadline(limit_);
        if (auto started = deadline.start(start_watcher_); !started) return started;
        return remove_items_except(nullptr, deadline);
    }

protected:
    // The new secret goes to one item of the default collection; every other item that a read
    // could find (written by another program, under another schema, in another collection) is
    // deleted afterwards, so that the next read finds the secret just stored.
    Result<void> store(std::string_view secret) override {
        Deadline deadline(limit_);
        if (auto started = deadline.start(start_watcher_); !started) return started;
        GError* raw = nullptr;
        const std::string label = "岚帆管家 " + target_.target_name();
        ValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));

        auto collection = default_collection(deadline);
        if (!collection) return fail(std::move(collection.error()));
        if (!*collection) {
            // No default collection yet: the service's store call makes one (asking the desktop).
            const gboolean stored =
                secret_service_store_sync(service_.get(), &kSchema, attributes().get(), SECRET_COLLECTION_DEFAULT,
                                          label.c_str(), value.get(), deadline.cancellable(), &raw);
            ErrorPtr error(raw);
            if (!stored || error) return fail(failure_text(error.get(), deadline));
            collection = default_collection(deadline);
            if (!collection) return fail(std::move(collection.error()));
            if (!*collection) return fail(std::string(kSecretStoreFailureHead) + "no default keyring");
        }

        // A locked default keyring refuses new items: ask it to unlock first.
        if (secret_collection_get_locked(collection->get())) {
            GList objects{collection->get(), nullptr, nullptr};
            ObjectList unlocked;
            secret_service_unlock_sync(service_.get(), &objects, deadline.cancellable(), unlocked.out(), &raw);
            ErrorPtr error(raw);
            if (error) return fail(failure_text(error.get(), deadline));
        }

        for (int attempt = 1;; ++attempt) {
            ObjectPtr<SecretItem> item(secret_item_create_sync(collection->get(), &kSchema, attributes().get(),
                                                               label.c_str(), value.get(), SECRET_ITEM_CREATE_REPLACE,
                                                               deadline.cancellable(), &raw));
            ErrorPtr error(raw);
            raw = nullptr;
            if (item && !error) return remove_items_except(item.get(), deadline);
            // Stored, then deleted by another caller before the item could be loaded: store anew.
            if (attempt < kSearchAttempts && is_vanished_item_error(error.get())) continue;
            return fail(failure_text(error.get(), deadline));
        }
    }

private:
    // The default collection, or none when the service has none.
    Result<ObjectPtr<SecretCollection>> default_collection(const Deadline& deadline) {
        GError* raw = nullptr;
        ObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
            service_.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, deadline.cancellable(), &raw));
        ErrorPtr error(raw);
        if (error) return fail(failure_text(error.get(), deadline));
        return collection;
    }

    // Deletes every item with the target's attributes, in every collection, but `keep` (may be
    // null). Unlocks first: deleting from a locked keyring would otherwise look like "no entry".
    // An item that another caller deletes meanwhile is gone as wanted: a search that fails on it
    // is made again, and its own deletion counts as done.
    Result<void> remove_items_except(SecretItem* keep, const Deadline& deadline) {
        const char* kept_path = keep != nullptr ? g_dbus_proxy_get_object_path(G_DBUS_PROXY(keep)) : nullptr;
        for (int attempt = 1;; ++attempt) {
            GError* raw = nullptr;
            ObjectList items(secret_service_search_sync(
                service_.get(), &kSchema, attributes().get(),
                static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), deadline.cancellable(),
                &raw));
            ErrorPtr error(raw);
            if (error) {
                if (attempt < kSearchAttempts && is_vanished_item_error(error.get())) continue;
                return fail(failure_text(error.get(), deadline));
            }
            for (GList* node = items.get(); node != nullptr; node = node->next) {
                auto* item = static_cast<SecretItem*>(node->data);
                if (kept_path != nullptr &&
                    g_strcmp0(g_dbus_proxy_get_object_path(G_DBUS_PROXY(item)), kept_path) == 0) {
                    continue;
                }
                if (!secret_item_delete_sync(item, deadline.cancellable(), &raw)) {
                    error.reset(raw);
                    raw = nullptr;
                    if (is_vanished_item_error(error.get())) continue;
                    return fail(failure_text(error.get(), deadline));
                }
            }
            return {};
        }
    }

    TablePtr attributes() const {
        TablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
        g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(target_.service.c_str()));
        g_hash_table_insert(table.get(), const_cast<char*>("user"), const_cast<char*>(target_.user.c_str()));
        return table;
    }

    ObjectPtr<SecretService> service_;
    SecretTarget target_;
    std::chrono::milliseconds limit_;
    ThreadStarter start_watcher_;
};

}  // namespace

Result<std::unique_ptr<SecretEntry>> LibsecretStore::open(const SecretTarget& target) {
    Deadline deadline(time_limit_);
    if (auto started = deadline.start(start_watcher_); !started) return fail(std::move(started.error()));
    GError* raw = nullptr;
    ObjectPtr<SecretService> service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, deadline.cancellable(), &raw));
    ErrorPtr error(raw);
    if (!service || error) {
        if (auto cause = deadline.cause()) return fail(std::move(*cause));
        return fail(std::string(kSecretStoreAccessHead) + error_message(error.get()));
    }
    return std::make_unique<LibsecretEntry>(std::move(service), target, time_limit_, start_watcher_);
}

}  // namespace lanfan
