#include "auth/sync.hpp"

#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "accounts/local_data.hpp"
#include "auth/session_store.hpp"
#include "auth/sign_in.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "platform/http_client.hpp"
#include "platform/memory_advice.hpp"

namespace lanfan {
namespace {

constexpr const char* kSessionExpired = "岚帆账号登录已失效，请重新登录。";

std::string sync_body(const AccountList& accounts) {
    json::Array records;
    records.reserve(accounts.size());
    for (const Account& account : accounts) records.push_back(serialize_account_value(account));
    json::Object body;
    body.emplace("accounts", json::Value(std::move(records)));
    return json::to_compact(json::Value(std::move(body)));
}

// Positions of records by id, for lists too long for a node per entry: open addressing over a
// power-of-two table, at most half full. Each slot keeps the upper half of the id's hash beside
// the position, so a probe looks at a record's id only when that half matches.
class IdIndex {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    explicit IdIndex(std::size_t entries) {
        std::size_t size = 16;
        while (size < entries * 2) size <<= 1;
        slots_.assign(size, Slot{});
        mask_ = size - 1;
    }

    // The position of the record with `id`; when there is none, `position` is entered for it and
    // npos is given. `id_at(position)` gives the id of an entered position.
    template <class IdAt>
    std::size_t find_or_insert(std::string_view id, std::size_t position, const IdAt& id_at) {
        const std::uint64_t hash = std::hash<std::string_view>{}(id);
        const auto tag = static_cast<std::uint32_t>(hash >> 32);
        std::size_t slot = static_cast<std::size_t>(hash) & mask_;
        while (slots_[slot].position != 0) {
            const Slot& s = slots_[slot];
            if (s.tag == tag && id_at(s.position - 1) == id) return s.position - 1;
            slot = (slot + 1) & mask_;
        }
        slots_[slot] = Slot{tag, position + 1};
        return npos;
    }

private:
    struct Slot {
        std::uint32_t tag = 0;
        std::size_t position = 0;  // position + 1; 0 marks a free slot
    };
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

// Local changes made while the requests were under way (records that differ from the list the
// sync loaded, or are new) are laid over the service's answer, so the save does not lose them.
// A changed record replaces the answer's record with its id unless that one is newer; one the
// answer does not hold is appended.
AccountList keep_local_changes(AccountList answer, const AccountList& loaded, const AccountList& current) {
    std::unordered_map<std::string_view, const Account*> before;  // views into `loaded`, which stays put
    before.reserve(loaded.size());
    for (const Account& a : loaded) before.try_emplace(a.id, &a);
    std::vector<const Account*> changed;
    for (const Account& a : current) {
        auto it = before.find(a.id);
        if (it == before.end() || !(*it->second == a)) changed.push_back(&a);
    }
    if (changed.empty()) return answer;
    // Keys are copies: the answer's records are replaced and appended to below.
    std::unordered_map<std::string, std::size_t> index;
    index.reserve(answer.size() + changed.size());
    for (std::size_t i = 0; i < answer.size(); ++i) index.try_emplace(answer[i].id, i);
    for (const Account* a : changed) {
        auto [it, inserted] = index.try_emplace(a->id, answer.size());
        if (inserted) {
            answer.push_back(*a);
        } else if (a->updated_at >= answer[it->second].updated_at) {
            answer[it->second] = *a;
        }
    }
    return answer;
}

}  // namespace

Result<SyncReply> deserialize_sync_reply(std::string_view text) {
    auto reply = json::decode_text<SyncReply>(text);
    if (!reply) return fail(reply.error().text());
    return std::move(*reply);
}

AccountList merge_remote_accounts(AccountList merged, const AccountList& remote) {
    // Positions in the merged list by id: the local records, then the service records that will
    // be appended (each slot names the service record that currently holds it). Lists of 100,000
    // records on each side are usual, so the index is one flat table and every appended record
    // is copied once, into a list grown once.
    const std::size_t local_count = merged.size();
    std::vector<std::size_t> appended;  // indices into `remote`, in append order
    auto id_at = [&](std::size_t position) -> const std::string& {
        return position < local_count ? merged[position].id : remote[appended[position - local_count]].id;
    };
    IdIndex index(local_count + remote.size());
    for (std::size_t i = 0; i < local_count; ++i) index.find_or_insert(merged[i].id, i, id_at);
    for (std::size_t r = 0; r < remote.size(); ++r) {
        const Account& record = remote[r];
        const std::size_t position = local_count + appended.size();
        const std::size_t found = index.find_or_insert(record.id, position, id_at);
        if (found == IdIndex::npos) {
            appended.push_back(r);
        } else if (found < local_count) {
            if (record.updated_at > merged[found].updated_at) merged[found] = record;
        } else if (std::size_t& holder = appended[found - local_count]; record.updated_at > remote[holder].updated_at) {
            holder = r;
        }
    }
    if (appended.empty()) return merged;
    // The grown list is written into fresh memory in one pass; a list this size comes from its
    // own mapping, whose first touch of each page is a fault, so large pages are asked for.
    AccountList out;
    out.reserve(local_count + appended.size());
    advise_large_pages(out.data(), out.capacity() * sizeof(Account));
    for (Account& record : merged) out.push_back(std::move(record));
    for (std::size_t r : appended) out.push_back(remote[r]);
    return out;
}

ServiceResult<SyncReply> account_sync_request(const AuthServices& services, SyncMethod method,
                                              const StoredSession& session, const AccountList* accounts) {
    HttpRequest request;
    request.method = method == SyncMethod::Get ? "GET" : "PUT";
    request.url = services.service_base_url + "/api/account/sync";
    request.headers.emplace_back("Authorization", "Bearer " + session.access_token);
    if (method == SyncMethod::Put) {
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = sync_body(accounts ? *accounts : AccountList());
    }
    auto response = services.http.send(request);
    if (!response) return fail_service(ServiceFailureKind::Network, {}, "账号清单暂未同步：" + response.error());
    if (response->status < 200 || response->status > 299) {
        // 401 and 403 included: this resource's refusal does not end the session.
        return fail_service(ServiceFailureKind::Server, std::string(kApiErrorCode),
                            "账号清单同步失败（" + std::to_string(response->status) + "），本机数据不受影响。");
    }
    auto invalid = [](std::string_view description) {
        return fail_service(ServiceFailureKind::Server, std::string(kInvalidResponseCode),
                            "账号同步响应无效：" + std::string(description));
    };
    if (!response->body) return invalid(response->body.error());
    auto reply = deserialize_sync_reply(*response->body);
    if (!reply) return invalid(kHttpDecodeError);
    return std::move(*reply);
}

Result<std::string> sync_accounts_command(const AuthServices& services) {
    auto gate = require_active_session(services);
    if (!gate) return fail(std::move(gate.error()));
    const std::string user_id = gate->user.id;

    AccountList loaded;
    {
        auto guard = lock_accounts(services.data_dir, services.account_locks, user_id);
        if (!guard) return fail(std::move(guard.error()));
        auto local = load_accounts(services.data_dir, user_id);
        if (!local) return fail(std::move(local.error()));
        loaded = std::move(*local);
    }

    auto status = resolve_auth_status(services);
    if (!status) return fail(std::move(status.error()));
    std::string out;
    if (!status->authenticated) return fail(kSessionExpired);
    if (status->offline) {
        serialize_account_list(out, drop_deleted_accounts(std::move(loaded)));
        return out;
    }

    auto stored = load_session(services);
    if (!stored) return fail(std::move(stored.error()));
    auto session = require_session(*stored);
    if (!session) return fail(std::move(session.error()));
    if (session->user.id != user_id) return fail(kSessionExpired);  // another user signed in meanwhile

    // This command's failures reach the page as their message alone, without a head.
    auto remote = account_sync_request(services, SyncMethod::Get, *session, nullptr);
    if (!remote) return fail(std::move(remote.error().message));
    const AccountList merged = merge_remote_accounts(loaded, remote->accounts);
    auto answer = account_sync_request(services, SyncMethod::Put, *session, &merged);
    if (!answer) return fail(std::move(answer.error().message));

    AccountList saved;
    {
        auto guard = lock_accounts(services.data_dir, services.account_locks, user_id);
        if (!guard) return fail(std::move(guard.error()));
        auto current = load_accounts(services.data_dir, user_id);
        if (!current) return fail(std::move(current.error()));
        saved = keep_local_changes(std::move(answer->accounts), loaded, *current);
        if (auto written = save_accounts(services.data_dir, user_id, saved); !written) return fail(std::move(written.error()));
    }
    serialize_account_list(out, drop_deleted_accounts(std::move(saved)));
    return out;
}

}  // namespace lanfan
