#include "accounts/account.hpp"

namespace lanfan {

void serialize_account(std::string& out, const Account& account) { json::encode(out, account); }

void serialize_account_list(std::string& out, const AccountList& accounts) { json::encode(out, accounts); }

void serialize_account_list_pretty(std::string& out, const AccountList& accounts) {
    // About 330 bytes per record in this form; one reservation keeps the writer from regrowing.
    out.reserve(out.size() + 16 + accounts.size() * 384);
    json::encode_pretty(out, accounts);
}

json::Value serialize_account_value(const Account& account) { return json::to_value(account); }

json::Expected<AccountList> deserialize_account_list(json::Reader& reader) {
    AccountList accounts;
    if (auto r = json::decode(reader, accounts); !r) return json::failure(std::move(r.error()));
    return accounts;
}

Result<AccountList> parse_account_list_text(std::string_view bytes) {
    auto accounts = json::decode_text<AccountList>(bytes);
    if (!accounts) return fail(accounts.error().text());
    return std::move(*accounts);
}

}  // namespace lanfan
