#pragma once
// Items another program keeps in the keyring, for tests of the Secret Service backend that run
// inside with_keyring.sh.

#include <gtest/gtest.h>
#include <libsecret/secret.h>

namespace lanfan::testing {

// Stores an item under the session entry's two attributes as another program would: its own
// schema, possibly one more attribute of its own. Gives whether the item was stored.
inline bool store_elsewhere(const char* schema_name, const char* secret, const char* extra = nullptr) {
    const SecretSchema schema = {
        schema_name, SECRET_SCHEMA_NONE,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {"extra", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    GError* error = nullptr;
    const gboolean stored =
        extra == nullptr
            ? secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, "elsewhere", secret, nullptr, &error,
                                         "service", "com.lanfan.steward", "user", "current-session", nullptr)
            : secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, "elsewhere", secret, nullptr, &error,
                                         "service", "com.lanfan.steward", "user", "current-session", "extra", extra,
                                         nullptr);
    EXPECT_EQ(error, nullptr) << (error != nullptr ? error->message : "");
    if (error != nullptr) g_error_free(error);
    return stored && error == nullptr;
}

}  // namespace lanfan::testing
