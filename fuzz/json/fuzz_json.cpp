// Feeds arbitrary bytes to the JSON reader, as a value tree and as a list of typed records.
// Whatever reads must write and read back to the same value, in the compact and pretty forms.
// Typed reading with its fast path must end as the reader alone does: the same records, or the
// same failure text and position.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/reader.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"

namespace {

struct Inner {
    std::string code;
    std::optional<std::uint64_t> at;
    friend bool operator==(const Inner&, const Inner&) = default;
};

struct Item {
    std::string id;
    std::optional<std::string> note;
    std::uint64_t created = 0;
    std::optional<std::uint64_t> deleted;
    bool flag = false;
    std::optional<Inner> inner;
    std::vector<Inner> more;
    std::vector<std::string> tags;
    friend bool operator==(const Item&, const Item&) = default;
};

}  // namespace

template <>
struct lanfan::json::Record<Inner> {
    static constexpr std::string_view name = "Inner";
    static constexpr std::array fields = {field<&Inner::code>("code"),
                                          field<&Inner::at>("at", Presence::optional)};
};

template <>
struct lanfan::json::Record<Item> {
    static constexpr std::string_view name = "Item";
    static constexpr std::array fields = {
        field<&Item::id>("id"),
        field<&Item::note>("note", Presence::defaulted),
        field<&Item::created>("created"),
        field<&Item::deleted>("deleted", Presence::optional),
        field<&Item::flag>("flag", Presence::defaulted),
        field<&Item::inner>("inner", Presence::defaulted),
        field<&Item::more>("more", Presence::defaulted),
        field<&Item::tags>("tags", Presence::defaulted),
    };
};

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

void value_round_trip(std::string_view text) {
    auto value = lanfan::json::parse(text);
    if (!value) {
        check(value.error().line >= 1);
        return;
    }
    (void)lanfan::json::describe_unexpected(*value);
    const std::string compact = lanfan::json::to_compact(*value);
    auto again = lanfan::json::parse(compact);
    check(again.has_value() && *again == *value);
    const std::string pretty = lanfan::json::to_pretty(*value);
    auto from_pretty = lanfan::json::parse(pretty);
    check(from_pretty.has_value() && *from_pretty == *value);
}

void record_round_trip(std::string_view text) {
    auto items = lanfan::json::decode_text<std::vector<Item>>(text);
    if (!items) {
        check(items.error().line >= 1);
        return;
    }
    std::string compact;
    lanfan::json::encode(compact, *items);
    auto again = lanfan::json::decode_text<std::vector<Item>>(compact);
    check(again.has_value() && *again == *items);
    std::string pretty;
    lanfan::json::encode_pretty(pretty, *items);
    auto from_pretty = lanfan::json::decode_text<std::vector<Item>>(pretty);
    check(from_pretty.has_value() && *from_pretty == *items);
    auto from_value = lanfan::json::decode_text<std::vector<Item>>(lanfan::json::to_compact(lanfan::json::to_value(*items)));
    check(from_value.has_value() && *from_value == *items);
}

void same_outcome(const lanfan::json::Expected<void>& a, const lanfan::json::Expected<void>& b) {
    check(a.has_value() == b.has_value());
    if (!a) check(a.error().text() == b.error().text());
}

void fast_path_agrees(std::string_view text) {
    using Items = std::vector<Item>;
    auto read = lanfan::json::decode_text<Items>(text);
    auto exact = lanfan::json::decode_text_exact<Items>(text);
    check(read.has_value() == exact.has_value());
    if (read) check(*read == *exact);
    else check(read.error().text() == exact.error().text());

    // Where a reader stands, with few nesting levels left: the same, and it stands at the same
    // place afterwards.
    for (int depth_limit : {3, 4}) {
        lanfan::json::Reader reader(text, depth_limit);
        Items items;
        auto r = lanfan::json::decode(reader, items);
        lanfan::json::Reader exact_reader(text, depth_limit);
        Items exact_items;
        auto e = lanfan::json::Codec<Items>::read(exact_reader, exact_items);
        same_outcome(r, e);
        if (r) check(items == exact_items && reader.offset() == exact_reader.offset());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    value_round_trip(text);
    record_round_trip(text);
    fast_path_agrees(text);
    lanfan::json::Reader reader(text);
    (void)reader.skip_value();
    return 0;
}
