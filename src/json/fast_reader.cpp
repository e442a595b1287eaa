#include "json/fast_reader.hpp"

namespace lanfan::json {

bool FastReader::skip_value() {
    Reader reader(std::string_view(reinterpret_cast<const char*>(data_), size_));
    reader.resume_at(index_);
    if (!reader.skip_value()) return false;
    index_ = reader.offset();
    return true;
}

bool FastReader::read_escaped_string(std::string& out, std::size_t start) {
    std::string text;
    index_ = start;
    for (;;) {
        std::size_t i = find_plain_ascii_end(data_, index_, size_);
        if (i < size_ && data_[i] >= 0x80) {
            const std::size_t non_ascii = i;
            i = find_string_special(data_, i, size_);
            if (!valid_utf8(data_ + non_ascii, i - non_ascii)) return false;
        }
        text.append(reinterpret_cast<const char*>(data_ + start), i - start);
        if (i == size_) return false;
        const unsigned char c = data_[i];
        index_ = i + 1;
        if (c == '"') {
            out = std::move(text);
            return true;
        }
        if (c != '\\' || !read_escape(text)) return false;
        start = index_;
    }
}

bool FastReader::read_escape(std::string& out) {
    if (index_ >= size_) return false;
    switch (data_[index_++]) {
        case '"': out.push_back('"'); return true;
        case '\\': out.push_back('\\'); return true;
        case '/': out.push_back('/'); return true;
        case 'b': out.push_back('\b'); return true;
        case 'f': out.push_back('\f'); return true;
        case 'n': out.push_back('\n'); return true;
        case 'r': out.push_back('\r'); return true;
        case 't': out.push_back('\t'); return true;
        case 'u': break;
        default: return false;
    }
    std::uint32_t first = 0;
    if (!read_hex_escape(first) || (first >= 0xDC00 && first <= 0xDFFF)) return false;
    if (first < 0xD800 || first > 0xDBFF) {
        append_utf8(out, first);
        return true;
    }
    // A leading surrogate: its trailing one must follow as the next escape.
    std::uint32_t second = 0;
    if (!consume_text("\\u") || !read_hex_escape(second) || second < 0xDC00 || second > 0xDFFF) return false;
    append_utf8(out, (((first - 0xD800) << 10) | (second - 0xDC00)) + 0x10000);
    return true;
}

bool FastReader::read_hex_escape(std::uint32_t& out) {
    if (size_ - index_ < 4) return false;
    out = 0;
    for (int k = 0; k < 4; ++k) {
        const int v = hex_value(data_[index_++]);
        if (v < 0) return false;
        out = (out << 4) | static_cast<std::uint32_t>(v);
    }
    return true;
}

}  // namespace lanfan::json
