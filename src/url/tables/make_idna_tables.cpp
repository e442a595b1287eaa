// Build step: reads the Unicode data files kept beside the url module and writes the C++
// tables that IDNA processing and NFC use (see url/idna_tables.hpp for their layout).
//
//   make_idna_tables <dir with the data files> <output .cpp>
//
// Refuses data files of different Unicode versions, so the mapping and the properties it is
// checked against always come from one release.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kCodePoints = 0x110000;
constexpr unsigned kBlockShift = 6;
constexpr std::uint32_t kBlockSize = 1u << kBlockShift;

// Keep in step with url/idna_tables.hpp.
enum Status : std::uint32_t { kValid = 0, kMapped = 1, kIgnored = 2, kDisallowed = 3 };
enum QuickCheck : std::uint32_t { kYes = 0, kMaybe = 1, kNo = 2 };
const std::array<const char*, 23> kBidiNames = {"L",  "R",   "AL",  "EN",  "ES",  "ET",  "AN",  "CS",
                                                "NSM", "BN", "B",   "S",   "WS",  "ON",  "LRE", "LRO",
                                                "RLE", "RLO", "PDF", "LRI", "RLI", "FSI", "PDI"};
const std::array<const char*, 6> kJoiningNames = {"U", "L", "R", "D", "T", "C"};

std::string trim(std::string s) {
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    std::size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(s);
    while (std::getline(in, field, sep)) out.push_back(trim(field));
    if (!s.empty() && s.back() == sep) out.emplace_back();
    return out;
}

std::uint32_t hex(const std::string& s) {
    std::size_t used = 0;
    unsigned long v = std::stoul(s, &used, 16);
    if (used != s.size() || v >= kCodePoints) throw std::runtime_error("bad code point: " + s);
    return static_cast<std::uint32_t>(v);
}

std::vector<std::uint32_t> hex_list(const std::string& s) {
    std::vector<std::uint32_t> out;
    std::istringstream in(s);
    std::string item;
    while (in >> item) out.push_back(hex(item));
    return out;
}

// "XXXX" or "XXXX..YYYY".
std::pair<std::uint32_t, std::uint32_t> range(const std::string& s) {
    std::size_t dots = s.find("..");
    if (dots == std::string::npos) return {hex(s), hex(s)};
    return {hex(s.substr(0, dots)), hex(s.substr(dots + 2))};
}

struct Source {
    std::vector<std::string> lines;
    std::string version;
};

// Reads a data file; its version is taken from the "-X.Y.Z.txt" of its first line or from a
// "# Version: X.Y.Z" line.
Source read_source(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    Source src;
    std::string line;
    while (std::getline(in, line)) {
        if (src.version.empty() && src.lines.empty() && line.starts_with("#")) {
            std::size_t txt = line.find(".txt");
            std::size_t dash = line.rfind('-', txt);
            if (txt != std::string::npos && dash != std::string::npos) src.version = line.substr(dash + 1, txt - dash - 1);
            if (line.starts_with("# Version: ")) src.version = trim(line.substr(11));
        }
        std::size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        line = trim(line);
        if (!line.empty()) src.lines.push_back(line);
    }
    return src;
}

struct CodePoint {
    std::uint32_t status = kDisallowed;
    std::vector<std::uint32_t> mapping;
    std::uint32_t bidi = 0;     // L for code points UnicodeData.txt does not list
    std::uint32_t joining = 0;  // U
    std::uint32_t ccc = 0;
    bool mark = false;
    std::vector<std::uint32_t> decomposition;  // canonical, one level
    std::vector<std::uint32_t> full;           // canonical, fully expanded
    std::uint32_t quick_check = kYes;
    bool listed = false;  // in UnicodeData.txt
};

// One table row: everything the runtime needs about a code point, with single code point
// mappings kept as a difference so that runs of letters share rows.
struct Row {
    std::uint32_t props = 0;
    std::int32_t map = 0;
    std::uint32_t decomposition = 0;
    auto operator<=>(const Row&) const = default;
};

std::uint32_t index_of(const auto& names, const std::string& name, const char* what) {
    for (std::uint32_t i = 0; i < names.size(); ++i) {
        if (name == names[i]) return i;
    }
    throw std::runtime_error(std::string("unknown ") + what + ": " + name);
}

void run(const std::string& dir, const std::string& out_path) {
    Source idna = read_source(dir + "/IdnaMappingTable.txt");
    Source data = read_source(dir + "/UnicodeData.txt");
    Source exclusions = read_source(dir + "/CompositionExclusions.txt");
    Source joining = read_source(dir + "/DerivedJoiningType.txt");
    if (idna.version.empty() || idna.version != exclusions.version || idna.version != joining.version) {
        throw std::runtime_error("Unicode versions differ: mapping " + idna.version + ", composition exclusions " +
                                 exclusions.version + ", joining types " + joining.version);
    }

    std::vector<CodePoint> cps(kCodePoints);

    for (const auto& line : idna.lines) {
        auto f = split(line, ';');
        auto [first, last] = range(f.at(0));
        const std::string& status = f.at(1);
        std::uint32_t s;
        std::vector<std::uint32_t> mapping;
        if (status == "valid" || status == "disallowed_STD3_valid" || status == "deviation") {
            s = kValid;  // deviations stay as they are in nontransitional processing
        } else if (status == "mapped" || status == "disallowed_STD3_mapped") {
            s = kMapped;
            mapping = hex_list(f.at(2));
        } else if (status == "ignored") {
            s = kIgnored;
        } else if (status == "disallowed") {
            s = kDisallowed;
        } else {
            throw std::runtime_error("unknown status: " + status);
        }
        for (std::uint32_t cp = first; cp <= last; ++cp) {
            cps[cp].status = s;
            cps[cp].mapping = mapping;
        }
    }

    std::uint32_t range_first = 0;
    for (const auto& line : data.lines) {
        auto f = split(line, ';');
        std::uint32_t cp = hex(f.at(0));
        std::uint32_t first = cp;
        if (f.at(1).ends_with(", First>")) {
            range_first = cp;
            continue;
        }
        if (f.at(1).ends_with(", Last>")) first = range_first;
        for (std::uint32_t c = first; c <= cp; ++c) {
            cps[c].listed = true;
            cps[c].mark = f.at(2).starts_with("M");
            cps[c].ccc = static_cast<std::uint32_t>(std::stoul(f.at(3)));
            cps[c].bidi = index_of(kBidiNames, f.at(4), "bidi class");
            if (!f.at(5).empty() && f.at(5)[0] != '<') cps[c].decomposition = hex_list(f.at(5));
        }
    }

    // UnicodeData.txt carries no version line; a mapping that allows a code point it does not
    // list comes from a later version.
    for (std::uint32_t cp = 0; cp < kCodePoints; ++cp) {
        if (cps[cp].status != kDisallowed && !cps[cp].listed) {
            char text[16];
            std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(cp));
            throw std::runtime_error(std::string("UnicodeData.txt is older than the mapping: no ") + text);
        }
    }

    for (const auto& line : joining.lines) {
        auto f = split(line, ';');
        auto [first, last] = range(f.at(0));
        std::uint32_t jt = index_of(kJoiningNames, f.at(1), "joining type");
        for (std::uint32_t cp = first; cp <= last; ++cp) cps[cp].joining = jt;
    }

    std::set<std::uint32_t> excluded;
    for (const auto& line : exclusions.lines) {
        auto [first, last] = range(split(line, ';').at(0));
        for (std::uint32_t cp = first; cp <= last; ++cp) excluded.insert(cp);
    }

    // Full decompositions, and the primary composites: two-code-point decompositions of a
    // starter into a starter pair that no exclusion removes.
    std::map<std::uint64_t, std::uint32_t> compositions;
    for (std::uint32_t cp = 0; cp < kCodePoints; ++cp) {
        auto& c = cps[cp];
        if (c.decomposition.empty()) continue;
        std::vector<std::uint32_t> todo = c.decomposition;
        for (std::size_t i = 0; i < todo.size();) {
            const auto& d = cps[todo[i]].decomposition;
            if (d.empty()) {
                ++i;
                continue;
            }
            std::uint32_t at = todo[i];
            todo.erase(todo.begin() + static_cast<std::ptrdiff_t>(i));
            todo.insert(todo.begin() + static_cast<std::ptrdiff_t>(i), cps[at].decomposition.begin(),
                        cps[at].decomposition.end());
        }
        c.full = todo;
        bool composes = c.decomposition.size() == 2 && !excluded.contains(cp) && c.ccc == 0 &&
                        cps[c.decomposition[0]].ccc == 0;
        if (composes) {
            compositions[(std::uint64_t{c.decomposition[0]} << 21) | c.decomposition[1]] = cp;
        } else {
            c.quick_check = kNo;
        }
    }
    for (const auto& [key, composite] : compositions) {
        auto second = static_cast<std::uint32_t>(key & 0x1FFFFF);
        if (cps[second].quick_check == kYes) cps[second].quick_check = kMaybe;
    }
    // Conjoining jamo: vowels and trailing consonants combine with what precedes them.
    for (std::uint32_t cp = 0x1161; cp <= 0x1175; ++cp) cps[cp].quick_check = kMaybe;
    for (std::uint32_t cp = 0x11A8; cp <= 0x11C2; ++cp) cps[cp].quick_check = kMaybe;

    std::vector<std::uint32_t> mapping_pool;
    std::map<std::vector<std::uint32_t>, std::uint32_t> mapping_at;
    std::vector<std::uint32_t> decomposition_pool;
    std::vector<Row> rows;
    std::map<Row, std::uint16_t> row_at;
    std::vector<std::uint16_t> row_of(kCodePoints);
    for (std::uint32_t cp = 0; cp < kCodePoints; ++cp) {
        const auto& c = cps[cp];
        Row row;
        if (c.mapping.size() > 31 || c.full.size() > 7) throw std::runtime_error("mapping too long");
        std::uint32_t map_length = 0;
        if (c.status == kMapped && c.mapping.size() == 1) {
            row.map = static_cast<std::int32_t>(c.mapping[0]) - static_cast<std::int32_t>(cp);
            map_length = 1;
        } else if (c.status == kMapped) {
            auto [it, added] = mapping_at.try_emplace(c.mapping, static_cast<std::uint32_t>(mapping_pool.size()));
            if (added) mapping_pool.insert(mapping_pool.end(), c.mapping.begin(), c.mapping.end());
            row.map = static_cast<std::int32_t>(it->second);
            map_length = static_cast<std::uint32_t>(c.mapping.size());
        }
        if (!c.full.empty()) {
            row.decomposition = static_cast<std::uint32_t>(decomposition_pool.size()) << 3 |
                                static_cast<std::uint32_t>(c.full.size());
            decomposition_pool.insert(decomposition_pool.end(), c.full.begin(), c.full.end());
        }
        row.props = c.status | c.bidi << 2 | c.joining << 7 | c.ccc << 10 | std::uint32_t{c.mark} << 18 |
                    c.quick_check << 19 | map_length << 21;
        auto [it, added] = row_at.try_emplace(row, static_cast<std::uint16_t>(rows.size()));
        if (added) {
            if (rows.size() == 0xFFFF) throw std::runtime_error("too many rows");
            rows.push_back(row);
        }
        row_of[cp] = it->second;
    }

    std::vector<std::uint16_t> blocks;
    std::map<std::vector<std::uint16_t>, std::uint16_t> block_at;
    std::vector<std::uint16_t> block_of;
    for (std::uint32_t start = 0; start < kCodePoints; start += kBlockSize) {
        std::vector<std::uint16_t> block(row_of.begin() + start, row_of.begin() + start + kBlockSize);
        auto [it, added] = block_at.try_emplace(block, static_cast<std::uint16_t>(blocks.size() / kBlockSize));
        if (added) blocks.insert(blocks.end(), block.begin(), block.end());
        block_of.push_back(it->second);
    }

    std::ostringstream out;
    out << "// Generated by make_idna_tables from the Unicode " << idna.version << " data files. Do not edit.\n"
        << "#include \"url/idna_tables.hpp\"\n\nnamespace lanfan::url::detail::ucd {\n\n"
        << "const char kUnicodeVersion[] = \"" << idna.version << "\";\n\n";
    auto emit = [&](const char* decl, const auto& values) {
        out << decl << " = {";
        std::size_t n = 0;
        for (auto v : values) out << (n++ % 16 == 0 ? "\n" : " ") << v << ",";
        out << "\n};\n\n";
    };
    emit("const std::uint16_t kBlockIndex[0x110000 >> kBlockShift]", block_of);
    emit("const std::uint16_t kBlocks[]", blocks);
    out << "const Row kRows[] = {";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        out << (i % 4 == 0 ? "\n" : " ") << "{" << rows[i].props << "u, " << rows[i].map << ", "
            << rows[i].decomposition << "u},";
    }
    out << "\n};\n\n";
    emit("const char32_t kMappings[]", mapping_pool);
    emit("const char32_t kDecompositions[]", decomposition_pool);
    std::vector<std::uint64_t> keys;
    std::vector<std::uint32_t> values;
    for (const auto& [key, composite] : compositions) {
        keys.push_back(key);
        values.push_back(composite);
    }
    out << "const std::size_t kCompositionCount = " << keys.size() << ";\n";
    emit("const std::uint64_t kCompositionKeys[]", keys);
    emit("const char32_t kCompositionValues[]", values);
    out << "}  // namespace lanfan::url::detail::ucd\n";

    std::string text = out.str();
    std::ifstream old(out_path, std::ios::binary);
    std::stringstream old_text;
    old_text << old.rdbuf();
    if (old && old_text.str() == text) return;  // unchanged: keep the file's time
    std::ofstream file(out_path, std::ios::binary | std::ios::trunc);
    file << text;
    if (!file.flush()) throw std::runtime_error("cannot write " + out_path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_idna_tables <data dir> <output .cpp>\n";
        return 2;
    }
    try {
        run(argv[1], argv[2]);
    } catch (const std::exception& e) {
        std::cerr << "make_idna_tables: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
