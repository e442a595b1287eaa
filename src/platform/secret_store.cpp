#include "platform/secret_store.hpp"

#include "base/text.hpp"

namespace lanfan {

std::string secret_too_long_text() {
    return "Attribute 'password encoded as UTF-16' is longer than platform limit of " +
           std::to_string(kSecretMaxUtf16Units * 2) + " chars";
}

Result<void> SecretEntry::write(std::string_view secret) {
    if (count_utf16_units(secret) > kSecretMaxUtf16Units) return fail(secret_too_long_text());
    return store(secret);
}

class MemorySecretStore::Entry final : public SecretEntry {
public:
    Entry(MemorySecretStore& owner, std::string target) : owner_(owner), target_(std::move(target)) {}

    Result<std::optional<std::string>> read() override {
        if (auto r = owner_.injected(Operation::Read); !r) return fail(std::move(r.error()));
        std::lock_guard lock(owner_.mutex_);
        auto it = owner_.secrets_.find(target_);
        if (it == owner_.secrets_.end()) return std::optional<std::string>();
        if (!is_valid_utf8(it->second)) return fail(std::string(kSecretNotUtf8));
        return std::optional<std::string>(it->second);
    }

    Result<void> remove() override {
        if (auto r = owner_.injected(Operation::Remove); !r) return r;
        std::lock_guard lock(owner_.mutex_);
        owner_.secrets_.erase(target_);
        return {};
    }

protected:
    Result<void> store(std::string_view secret) override {
        if (auto r = owner_.injected(Operation::Write); !r) return r;
        std::lock_guard lock(owner_.mutex_);
        owner_.secrets_.insert_or_assign(target_, std::string(secret));
        ++owner_.stored_;
        return {};
    }

private:
    MemorySecretStore& owner_;
    std::string target_;
};

Result<std::unique_ptr<SecretEntry>> MemorySecretStore::open(const SecretTarget& target) {
    if (auto r = injected(Operation::Open); !r) return fail(std::move(r.error()));
    return std::make_unique<Entry>(*this, target.target_name());
}

void MemorySecretStore::set_failure(Operation op, std::optional<std::string> description) {
    std::lock_guard lock(mutex_);
    if (description) failures_.insert_or_assign(op, std::move(*description));
    else failures_.erase(op);
}

void MemorySecretStore::put(const std::string& target_name, std::string secret) {
    std::lock_guard lock(mutex_);
    secrets_.insert_or_assign(target_name, std::move(secret));
}

std::optional<std::string> MemorySecretStore::get(const std::string& target_name) const {
    std::lock_guard lock(mutex_);
    auto it = secrets_.find(target_name);
    if (it == secrets_.end()) return std::nullopt;
    return it->second;
}

std::size_t MemorySecretStore::stored_count() const {
    std::lock_guard lock(mutex_);
    return stored_;
}

Result<void> MemorySecretStore::injected(Operation op) const {
    std::lock_guard lock(mutex_);
    auto it = failures_.find(op);
    if (it == failures_.end()) return {};
    return fail(it->second);
}

}  // namespace lanfan
