#include "json/writer.hpp"

#include "json/scan.hpp"

#include <charconv>
#include <cmath>

namespace lanfan::json {

void write_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    out.push_back('"');
    std::size_t run = 0;  // start of the pending run of bytes that need no escape
    for (std::size_t i = find_string_special(data, 0, size); i < size;
         i = find_string_special(data, i + 1, size)) {
        const unsigned char c = data[i];
        out.append(text.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\b': out.append("\\b"); break;
            case '\t': out.append("\\t"); break;
            case '\n': out.append("\\n"); break;
            case '\f': out.append("\\f"); break;
            case '\r': out.append("\\r"); break;
            default:
                out.append("\\u00");
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0x0F]);
        }
    }
    out.append(text.data() + run, size - run);
    out.push_back('"');
}

void write_uint(std::string& out, std::uint64_t n) {
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, n);
    out.append(buffer, r.ptr);
}

namespace {

void write_int(std::string& out, std::int64_t n) {
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, n);
    out.append(buffer, r.ptr);
}

void write_float(std::string& out, double d) {
    if (!std::isfinite(d)) {  // JSON has no such numbers
        out.append("null");
        return;
    }
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, d);
    const std::string_view text(buffer, static_cast<std::size_t>(r.ptr - buffer));
    out.append(text);
    if (text.find_first_of(".eE") == std::string_view::npos) out.append(".0");
}

}  // namespace

void write_compact(std::string& out, const Value& value) {
    switch (value.type()) {
        case Value::Type::Null: out.append("null"); break;
        case Value::Type::Bool: out.append(*value.as_bool() ? "true" : "false"); break;
        case Value::Type::UInt: write_uint(out, *value.as_uint()); break;
        case Value::Type::Int: write_int(out, *value.as_int()); break;
        case Value::Type::Float: write_float(out, *value.as_float()); break;
        case Value::Type::String: write_string(out, *value.as_string()); break;
        case Value::Type::Array: {
            out.push_back('[');
            bool first = true;
            for (const Value& v : *value.as_array()) {
                if (!first) out.push_back(',');
                first = false;
                write_compact(out, v);
            }
            out.push_back(']');
            break;
        }
        case Value::Type::Object: {
            out.push_back('{');
            bool first = true;
            for (const auto& [k, v] : *value.as_object()) {
                if (!first) out.push_back(',');
                first = false;
                write_string(out, k);
                out.push_back(':');
                write_compact(out, v);
            }
            out.push_back('}');
            break;
        }
    }
}

std::string to_compact(const Value& value) {
    std::string out;
    write_compact(out, value);
    return out;
}

void write_newline_indent(std::string& out, int level) {
    static constexpr std::string_view spaces = "\n                                ";
    const std::size_t width = 1 + static_cast<std::size_t>(level) * 2;
    if (width <= spaces.size()) {
        out.append(spaces.data(), width);
        return;
    }
    out.push_back('\n');
    out.append(width - 1, ' ');
}

void write_pretty(std::string& out, const Value& value, int level) {
    switch (value.type()) {
        case Value::Type::Array: {
            const Array& items = *value.as_array();
            if (items.empty()) {
                out.append("[]");
                return;
            }
            out.push_back('[');
            bool first = true;
            for (const Value& v : items) {
                if (!first) out.push_back(',');
                first = false;
                write_newline_indent(out, level + 1);
                write_pretty(out, v, level + 1);
            }
            write_newline_indent(out, level);
            out.push_back(']');
            return;
        }
        case Value::Type::Object: {
            const Object& members = *value.as_object();
            if (members.empty()) {
                out.append("{}");
                return;
            }
            out.push_back('{');
            bool first = true;
            for (const auto& [k, v] : members) {
                if (!first) out.push_back(',');
                first = false;
                write_newline_indent(out, level + 1);
                write_string(out, k);
                out.append(": ");
                write_pretty(out, v, level + 1);
            }
            write_newline_indent(out, level);
            out.push_back('}');
            return;
        }
        default: write_compact(out, value);
    }
}

std::string to_pretty(const Value& value) {
    std::string out;
    write_pretty(out, value);
    return out;
}

}  // namespace lanfan::json
