#pragma once
// Typed records read from and written to JSON, declared once as a table of fields.
//
// A record type R is made known by specialising json::Record<R>:
//
//     template <>
//     struct lanfan::json::Record<lanfan::AuthUser> {
//         static constexpr std::string_view name = "AuthUser";
//         static constexpr std::array fields = {
//             json::field<&AuthUser::id>("id"),
//             json::field<&AuthUser::email>("email"),
//             json::field<&AuthUser::plan>("plan", json::Presence::optional),
//         };
//     };
//
// The field order is the declaration order: the key order of the written forms and the value
// order of the array form. Member types: std::string, std::uint64_t, bool, json::Value, other
// records, std::optional and std::vector of these.
//
// Reading (one loop for every record):
// - An object: keys in any order, compared byte for byte; unknown keys are skipped with their
//   value (which must be well-formed); a key given twice fails at once with "duplicate field";
//   after the object, the first required key missing in declaration order fails with "missing
//   field". An absent optional or defaulted key leaves the member as the default-constructed
//   record has it.
// - An array of the values in declaration order: when it ends before a required or optional
//   field, "invalid length N, expected struct R with K elements" (N the field's position);
//   defaulted fields may be cut off. A value beyond the last field is "trailing characters"
//   ("trailing comma" when the "," is followed by "]").
// - Anything else: "invalid type: {found}, expected struct R".
// Value kinds: text expects "a string", u64 expects "u64" (a negative integer is an invalid value;
// a fraction, an exponent, a number beyond 64 bits, a string are invalid types), bool expects "a
// boolean", vectors expect "a sequence"; std::optional also takes null.
//
// Reading goes first through a fast path (json/fast_reader.hpp) that handles the usual forms of
// these texts; on anything else it gives up and the same bytes are read again as above, so the
// results and failures are those of the reader either way.
//
// Writing: compact (no white space, every key, null for an absent optional) and pretty (two-space
// indent, ": ", line feeds, no final line end), keys in declaration order; `to_value` gives an
// object value, whose keys are then in ascending byte order.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/fast_reader.hpp"
#include "json/reader.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace lanfan::json {

enum class Presence {
    required,   // object form: must be present; array form: must be present
    optional,   // object form: may be absent; array form: must be present (null for none)
    defaulted,  // may be absent in both forms (the array may end before it)
};

// One field of a record, with its reader and writers working on the record through void*.
struct FieldSpec {
    std::string_view key;
    Presence presence;
    Expected<void> (*read)(Reader&, void* record);
    bool (*fast_read)(FastReader&, void* record);
    void (*write)(std::string&, const void* record);
    void (*write_pretty)(std::string&, const void* record, int level);
    Value (*to_value)(const void* record);
};

template <class R>
struct Record;  // specialised for each record type

template <class T>
concept RecordType = requires {
    { Record<T>::name } -> std::convertible_to<std::string_view>;
    Record<T>::fields;
};

// Everything the shared loops need to know about one record type.
struct RecordSpec {
    std::string_view name;
    std::span<const FieldSpec> fields;
    std::string expecting;        // "struct R"
    std::string array_expecting;  // "struct R with K elements"
    std::vector<std::string> compact_keys;  // "\"key\":"
    std::vector<std::string> pretty_keys;   // "\"key\": "
    std::vector<QuotedKey> quoted_keys;
    std::uint64_t required = 0;             // a bit per required field
};

RecordSpec make_record_spec(std::string_view name, std::span<const FieldSpec> fields);

// The shared loops. `record` points at a default-constructed record.
Expected<void> read_record(Reader& reader, const RecordSpec& spec, void* record);
bool fast_read_record(FastReader& reader, const RecordSpec& spec, void* record);
void write_record(std::string& out, const RecordSpec& spec, const void* record);
void write_record_pretty(std::string& out, const RecordSpec& spec, const void* record, int level);
Value record_to_value(const RecordSpec& spec, const void* record);

template <RecordType R>
const RecordSpec& record_spec() {
    static const RecordSpec spec = make_record_spec(Record<R>::name, Record<R>::fields);
    return spec;
}

// ---- How each member type is read and written ------------------------------------------------

template <class T>
struct Codec;

template <>
struct Codec<std::string> {
    static Expected<void> read(Reader& r, std::string& v) { return r.read_string(v); }
    static bool fast_read(FastReader& r, std::string& v) { return r.read_string(v); }
    static void write(std::string& out, const std::string& v) { write_string(out, v); }
    static void write_pretty(std::string& out, const std::string& v, int) { write_string(out, v); }
    static Value to_value(const std::string& v) { return Value(v); }
};

template <>
struct Codec<std::uint64_t> {
    static Expected<void> read(Reader& r, std::uint64_t& v) {
        auto n = r.read_u64();
        if (!n) return failure(std::move(n.error()));
        v = *n;
        return {};
    }
    static bool fast_read(FastReader& r, std::uint64_t& v) { return r.read_u64(v); }
    static void write(std::string& out, std::uint64_t v) { write_uint(out, v); }
    static void write_pretty(std::string& out, std::uint64_t v, int) { write_uint(out, v); }
    static Value to_value(std::uint64_t v) { return Value(v); }
};

template <>
struct Codec<bool> {
    static Expected<void> read(Reader& r, bool& v) {
        auto b = r.read_bool();
        if (!b) return failure(std::move(b.error()));
        v = *b;
        return {};
    }
    static bool fast_read(FastReader& r, bool& v) { return r.read_bool(v); }
    static void write(std::string& out, bool v) { out.append(v ? "true" : "false"); }
    static void write_pretty(std::string& out, bool v, int) { write(out, v); }
    static Value to_value(bool v) { return Value(v); }
};

template <>
struct Codec<Value> {
    static Expected<void> read(Reader& r, Value& v) {
        auto value = r.read_value();
        if (!value) return failure(std::move(value.error()));
        v = std::move(*value);
        return {};
    }
    static bool fast_read(FastReader&, Value&) { return false; }  // left to the reader
    static void write(std::string& out, const Value& v) { write_compact(out, v); }
    static void write_pretty(std::string& out, const Value& v, int level) {
        json::write_pretty(out, v, level);
    }
    static Value to_value(const Value& v) { return v; }
};

template <class T>
struct Codec<std::optional<T>> {
    static Expected<void> read(Reader& r, std::optional<T>& v) {
        auto null = r.read_null_if_present();
        if (!null) return failure(std::move(null.error()));
        if (*null) {
            v.reset();
            return {};
        }
        v.emplace();
        return Codec<T>::read(r, *v);
    }
    static bool fast_read(FastReader& r, std::optional<T>& v) {
        bool null = false;
        if (!r.read_null_if_present(null)) return false;
        if (null) {
            v.reset();
            return true;
        }
        v.emplace();
        return Codec<T>::fast_read(r, *v);
    }
    static void write(std::string& out, const std::optional<T>& v) {
        if (v) Codec<T>::write(out, *v);
        else out.append("null");
    }
    static void write_pretty(std::string& out, const std::optional<T>& v, int level) {
        if (v) Codec<T>::write_pretty(out, *v, level);
        else out.append("null");
    }
    static Value to_value(const std::optional<T>& v) { return v ? Codec<T>::to_value(*v) : Value(); }
};

template <class T>
struct Codec<std::vector<T>> {
    static Expected<void> read(Reader& r, std::vector<T>& v) {
        v.clear();
        auto open = r.open_structure("a sequence", true, false);
        if (!open) return failure(std::move(open.error()));
        ListState state;
        for (;;) {
            auto more = r.next_element(state);
            if (!more) return failure(std::move(more.error()));
            if (!*more) break;
            T& item = v.emplace_back();
            Expected<void> read;
            if constexpr (RecordType<T>) read = read_record(r, record_spec<T>(), &item);  // already fresh
            else read = Codec<T>::read(r, item);
            if (!read) return read;
        }
        r.close_structure();
        return r.end_array();
    }
    static bool fast_read(FastReader& r, std::vector<T>& v) {
        v.clear();
        if (!r.open('[')) return false;
        if (r.skip_white_space() != ']') {
            for (;;) {
                T& item = v.emplace_back();
                bool read;
                if constexpr (RecordType<T>) read = fast_read_record(r, record_spec<T>(), &item);
                else read = Codec<T>::fast_read(r, item);
                if (!read) return false;
                if (r.skip_white_space() != ',') break;
                r.advance();
            }
        }
        if (!r.consume(']')) return false;
        r.close();
        return true;
    }
    static void write(std::string& out, const std::vector<T>& v) {
        out.push_back('[');
        bool first = true;
        for (const T& item : v) {
            if (!first) out.push_back(',');
            first = false;
            Codec<T>::write(out, item);
        }
        out.push_back(']');
    }
    static void write_pretty(std::string& out, const std::vector<T>& v, int level) {
        if (v.empty()) {
            out.append("[]");
            return;
        }
        out.push_back('[');
        bool first = true;
        for (const T& item : v) {
            if (!first) out.push_back(',');
            first = false;
            write_newline_indent(out, level + 1);
            Codec<T>::write_pretty(out, item, level + 1);
        }
        write_newline_indent(out, level);
        out.push_back(']');
    }
    static Value to_value(const std::vector<T>& v) {
        Array items;
        items.reserve(v.size());
        for (const T& item : v) items.push_back(Codec<T>::to_value(item));
        return Value(std::move(items));
    }
};

template <RecordType R>
struct Codec<R> {
    static Expected<void> read(Reader& r, R& v) {
        v = R{};
        return read_record(r, record_spec<R>(), &v);
    }
    static bool fast_read(FastReader& r, R& v) {
        v = R{};
        return fast_read_record(r, record_spec<R>(), &v);
    }
    static void write(std::string& out, const R& v) { write_record(out, record_spec<R>(), &v); }
    static void write_pretty(std::string& out, const R& v, int level) {
        write_record_pretty(out, record_spec<R>(), &v, level);
    }
    static Value to_value(const R& v) { return record_to_value(record_spec<R>(), &v); }
};

// ---- Declaring fields ------------------------------------------------------------------------

template <class>
struct MemberPointer;
template <class C, class T>
struct MemberPointer<T C::*> {
    using Class = C;
    using Type = T;
};

template <auto Member>
constexpr FieldSpec field(std::string_view key, Presence presence = Presence::required) {
    using R = typename MemberPointer<decltype(Member)>::Class;
    using T = typename MemberPointer<decltype(Member)>::Type;
    return FieldSpec{
        key,
        presence,
        [](Reader& reader, void* record) { return Codec<T>::read(reader, static_cast<R*>(record)->*Member); },
        [](FastReader& reader, void* record) { return Codec<T>::fast_read(reader, static_cast<R*>(record)->*Member); },
        [](std::string& out, const void* record) { Codec<T>::write(out, static_cast<const R*>(record)->*Member); },
        [](std::string& out, const void* record, int level) {
            Codec<T>::write_pretty(out, static_cast<const R*>(record)->*Member, level);
        },
        [](const void* record) { return Codec<T>::to_value(static_cast<const R*>(record)->*Member); },
    };
}

// ---- Entry points ----------------------------------------------------------------------------

// Reads one value of type T where the reader stands (white space first).
template <class T>
Expected<void> decode(Reader& reader, T& out) {
    FastReader fast(reader);
    if (Codec<T>::fast_read(fast, out)) {
        reader.resume_at(fast.offset());
        return {};
    }
    return Codec<T>::read(reader, out);  // each codec starts its value afresh
}

// Reads a whole text holding one value of type T (white space around it allowed) with the
// reader alone, without the fast path.
template <class T>
Expected<T> decode_text_exact(std::string_view text) {
    Reader reader(text);
    T value{};
    if (auto r = Codec<T>::read(reader, value); !r) return failure(std::move(r.error()));
    if (auto r = reader.finish(); !r) return failure(std::move(r.error()));
    return value;
}

// Reads a whole text holding one value of type T (white space around it allowed).
template <class T>
Expected<T> decode_text(std::string_view text) {
    FastReader fast(text);
    T value{};
    if (Codec<T>::fast_read(fast, value) && fast.at_end()) return value;
    return decode_text_exact<T>(text);
}

template <class T>
void encode(std::string& out, const T& value) {
    Codec<T>::write(out, value);
}

template <class T>
void encode_pretty(std::string& out, const T& value, int level = 0) {
    Codec<T>::write_pretty(out, value, level);
}

template <class T>
Value to_value(const T& value) {
    return Codec<T>::to_value(value);
}

}  // namespace lanfan::json
