/*
 * Runs the shared read and write loops for every declared record. make_record_spec works out, once
 * per type, the escaped key texts, the failure wordings and the bitmask of required fields.
 * read_record drives a Reader through the object or array form. fast_read_record tries only the
 * object form on a FastReader and returns false on anything it does not finish, so the reader can
 * produce the worded failure. Each field's own reading and writing goes through the function
 * pointers in its FieldSpec.
 */
#include "json/record.hpp"

#include <cassert>

namespace lanfan::json {

RecordSpec make_record_spec(std::string_view name, std::span<const FieldSpec> fields) {
    // Field positions are bits of a uint64_t in `seen` and `required`, so at most 64 fields fit.
    assert(!fields.empty() && fields.size() <= 64);
    RecordSpec spec;
    spec.name = name;
    spec.fields = fields;
    spec.expecting = "struct " + std::string(name);
    // Three fields give "struct R with 3 elements"; a single field gives "struct R with 1
    // element".
    spec.array_expecting = spec.expecting + " with " + std::to_string(fields.size()) +
                           (fields.size() == 1 ? " element" : " elements");
    for (const FieldSpec& f : fields) {
        std::string key;
        write_string(key, f.key);
        spec.compact_keys.push_back(key + ":");
        spec.pretty_keys.push_back(key + ": ");
        spec.quoted_keys.emplace_back(f.key);
        // The bit index is the field's position: a required third field sets bit 2, value 4.
        if (f.presence == Presence::required) spec.required |= std::uint64_t{1} << (spec.quoted_keys.size() - 1);
    }
    return spec;
}

namespace {

Expected<void> read_members(Reader& reader, const RecordSpec& spec, void* record) {
    const std::size_t count = spec.fields.size();
    std::uint64_t seen = 0;
    ListState state;
    std::string_view key;
    std::size_t next = 0;
    for (;;) {
        // Passing the expected next key lets the reader return that very view when the input holds
        // exactly it, with no scan.
        auto more = reader.next_key_view(state, key, next < count ? spec.fields[next].key : std::string_view());
        if (!more) return failure(std::move(more.error()));
        if (!*more) break;
        // Keys usually come in declaration order: try the one after the last match first.
        std::size_t i = next;
        // An equal data pointer means the reader handed back the likely key itself, so the byte
        // comparison is skipped; on a mismatch every field is searched from the first.
        if (i >= count || (key.data() != spec.fields[i].key.data() && spec.fields[i].key != key)) {
            i = 0;
            while (i < count && spec.fields[i].key != key) ++i;
        }
        // An unknown key still needs its colon and a well-formed value consumed before the next
        // key can be read.
        if (i == count) {
            if (auto r = reader.member_colon(); !r) return r;
            if (auto r = reader.skip_value(); !r) return r;
            continue;
        }
        const std::uint64_t bit = std::uint64_t{1} << i;
        // The failure has no position yet; read_record gives it one.
        if (seen & bit) return failure(duplicate_field(spec.fields[i].key));
        seen |= bit;
        next = i + 1;
        if (auto r = reader.member_colon(); !r) return r;
        if (auto r = spec.fields[i].read(reader, record); !r) return r;
    }
    // Fields are checked in declaration order, so the missing field named is the first required
    // one.
    for (std::size_t i = 0; i < count; ++i) {
        if (!(seen & (std::uint64_t{1} << i)) && spec.fields[i].presence == Presence::required)
            return failure(missing_field(spec.fields[i].key));
    }
    return {};
}

Expected<void> read_elements(Reader& reader, const RecordSpec& spec, void* record) {
    ListState state;
    for (std::size_t i = 0; i < spec.fields.size(); ++i) {
        auto more = reader.next_element(state);
        if (!more) return failure(std::move(more.error()));
        if (!*more) {
            // A short array leaves defaulted members untouched. The loop keeps calling
            // next_element, which stays false at the unread ']', so a required field placed later
            // still fails.
            if (spec.fields[i].presence == Presence::defaulted) continue;
            return failure(invalid_length(i, spec.array_expecting));
        }
        // Elements beyond the last field are not read here; end_array meets them and reports
        // "trailing characters".
        if (auto r = spec.fields[i].read(reader, record); !r) return r;
    }
    return {};
}

}  // namespace

Expected<void> read_record(Reader& reader, const RecordSpec& spec, void* record) {
    auto open = reader.open_structure(spec.expecting, true, true);
    if (!open) return failure(std::move(open.error()));
    const bool object = *open == '{';
    auto body = object ? read_members(reader, spec, record) : read_elements(reader, spec, record);
    // The nesting level is released before any return, so a failed body does not leave it counted.
    reader.close_structure();
    // A failure of the record itself (duplicate, missing, length) is placed where the reader
    // stands after trying to close the record; others already carry their position.
    if (!body && body.error().line != 0) return body;
    // Closing is attempted even when the body failed, only to move the position; if closing also
    // fails, its failure is dropped and the body's one is reported.
    auto end = object ? reader.end_object() : reader.end_array();
    if (!body) return failure(reader.fix(std::move(body.error())));
    return end;
}

bool fast_read_record(FastReader& reader, const RecordSpec& spec, void* record) {
    using KeyMatch = FastReader::KeyMatch;
    if (!reader.open('{')) return false;  // the array form is left to the reader
    const std::size_t count = spec.fields.size();
    std::uint64_t seen = 0;
    std::size_t next = 0;
    int c = reader.skip_white_space();
    if (c != '}') {
        for (;;) {
            // Keys usually come in declaration order: the one after the last match is tried first.
            std::size_t i = next;
            // A key is matched either together with its colon (key_and_colon) or alone (key); in
            // the second case the colon is consumed below.
            KeyMatch match = i < count ? reader.consume_key(spec.quoted_keys[i]) : KeyMatch::none;
            if (match == KeyMatch::none) {
                for (i = 0; i < count; ++i)
                    if ((match = reader.consume_key(spec.quoted_keys[i])) != KeyMatch::none) break;
            }
            if (match == KeyMatch::none) {
                // A key the record does not know, or one written with escapes: decoded, as the
                // reader compares keys.
                std::string key;
                if (!reader.read_string(key) || !reader.consume(':')) return false;
                i = 0;
                while (i < count && spec.fields[i].key != key) ++i;
                if (i == count) {
                    if (!reader.skip_value()) return false;
                } else {
                    match = KeyMatch::key_and_colon;
                }
            }
            if (match != KeyMatch::none) {
                const std::uint64_t bit = std::uint64_t{1} << i;
                // A duplicate gives up here, and the reader then reads the same bytes again and
                // words the failure.
                if (seen & bit) return false;
                seen |= bit;
                next = i + 1;
                if (match == KeyMatch::key && !reader.consume(':')) return false;
                if (!spec.fields[i].fast_read(reader, record)) return false;
            }
            c = reader.skip_white_space();
            if (c != ',') break;
            reader.advance();
            reader.skip_white_space();
        }
        if (c != '}') return false;
    }
    reader.advance();
    reader.close();
    // A missing required field also gives false, but only after the whole object has been
    // consumed.
    return (seen & spec.required) == spec.required;
}

void write_record(std::string& out, const RecordSpec& spec, const void* record) {
    out.push_back('{');
    for (std::size_t i = 0; i < spec.fields.size(); ++i) {
        if (i != 0) out.push_back(',');
        out.append(spec.compact_keys[i]);
        spec.fields[i].write(out, record);
    }
    out.push_back('}');
}

void write_record_pretty(std::string& out, const RecordSpec& spec, const void* record, int level) {
    out.push_back('{');
    for (std::size_t i = 0; i < spec.fields.size(); ++i) {
        if (i != 0) out.push_back(',');
        write_newline_indent(out, level + 1);
        out.append(spec.pretty_keys[i]);
        spec.fields[i].write_pretty(out, record, level + 1);
    }
    // The closing brace goes on its own line at the caller's level, and members sit one level
    // deeper.
    write_newline_indent(out, level);
    out.push_back('}');
}

Value record_to_value(const RecordSpec& spec, const void* record) {
    Object members;
    // Object orders its keys itself, so declaration order is not kept in the value.
    for (const FieldSpec& f : spec.fields) members.emplace(std::string(f.key), f.to_value(record));
    return Value(std::move(members));
}

}  // namespace lanfan::json
