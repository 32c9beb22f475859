/*
 * Builds hostile inputs on disk or as strings, so a row can swap one file of a copied effect and
 * then load the folder. A row calls copy_effect first, and the functions that change files work on
 * that copy. Configuration edits pass from read_config through an ordered_json, which keeps the
 * members in their written order, to write_config. mutate_config takes text and returns text,
 * touching no file. Failed system calls and writes throw, which the child runner turns into a
 * failed verdict.
 */
#include "effect_fixtures.hpp"

#include <zvl/test_support/image_files.hpp>
#include <zvl/test_support/image_headers.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

namespace zvl::test {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

fs::path end_to_end_effect() { return fs::path(ZVL_TEST_DATA_DIR) / "e2e_effect"; }

// Call it once per folder: without an overwrite option, fs::copy throws when the files already
// exist. The folder itself must exist.
fs::path copy_effect(const fs::path& folder)
{
    const fs::path copy = folder / "effect";
    fs::copy(end_to_end_effect(), copy, fs::copy_options::recursive);
    return copy;
}

void write_text(const fs::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

// A file that cannot be opened gives an empty string, not an exception; read_config then throws,
// because empty text is no JSON.
std::string read_text(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

json read_config(const fs::path& effect) { return json::parse(read_text(effect / "config.json")); }

void write_config(const fs::path& effect, const json& config) { write_text(effect / "config.json", config.dump(1)); }

void make_fifo(const fs::path& file)
{
    // mkfifo fails on a path that exists, so the regular file has to go first.
    fs::remove(file);
    if (::mkfifo(file.c_str(), 0644) != 0)
        throw std::runtime_error("mkfifo " + file.string() + ": " + std::strerror(errno));
}

void make_sparse(const fs::path& file, std::uint64_t size)
{
    // Removing first gives a fresh regular file. Opening the old path would follow a symlink, or
    // block on a pipe without a reader.
    fs::remove(file);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("open " + file.string() + ": " + std::strerror(errno));
    const int truncated = ::ftruncate(fd, static_cast<off_t>(size));
    ::close(fd);
    if (truncated != 0)
        throw std::runtime_error("ftruncate " + file.string() + ": " + std::strerror(errno));
}

std::string ktx_2x2(std::uint32_t internal, std::size_t keep)
{
    // For any other internal format, type and format are 0, which is how KTX marks compressed
    // data. The whole file has 84 bytes: 12 identifier, 52 header, 4 level size, 16 pixels. A
    // `keep` of 76 thus cuts the pixels in half while the level size still says 16.
    const bool compressed = internal != 0x8058;
    return ktx_2x2(compressed ? 0u : 0x1401u, compressed ? 0u : 0x1908u, internal, 4).substr(0, keep);
}

std::string ktx_2x2(std::uint32_t type, std::uint32_t format, std::uint32_t internal, std::uint32_t pixel_bytes)
{
    std::string file("\xABKTX 11\xBB\r\n\x1A\n", 12);
    // endianness, type, type size, format, internal format, base format,
    // width, height, depth, array elements, faces, levels, key/value bytes
    const std::uint32_t header[] = {0x04030201, type, 1, format, internal, 0x1908, 2, 2, 0, 0, 1, 1, 0};
    // Writes the low byte first whatever the host's byte order, so 0x04030201 lands as 01 02 03 04
    // and marks the file little-endian.
    const auto little = [&file](std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8)
            file.push_back(static_cast<char>((value >> shift) & 0xff));
    };
    for (std::uint32_t value : header)
        little(value);
    little(4 * pixel_bytes);
    file.append(4 * pixel_bytes, '\x7f');
    return file;
}

void write_png_bomb(const fs::path& file, std::uint32_t side)
{
    // 8-bit grey; each row is a filter byte (0, none) and `side` black
    // pixels: all zero.
    std::vector<std::uint8_t> png = png_start(side, side, 0, 8);
    // The product is taken in 64 bits, as it leaves 32 bits from a side of 65536 on. A side of
    // 16384 gives 16384 * 16385 = 268451840 bytes before compression.
    append_png_chunk(png, "IDAT", deflated_zeros({}, std::uint64_t{side} * (side + 1u)));
    append_png_chunk(png, "IEND", {});
    write_text(file, std::string(png.begin(), png.end()));
}

namespace {

// Every value of the document with its place, the root excluded.
void collect_nodes(const json& node, const json::json_pointer& at, std::vector<json::json_pointer>& out)
{
    if (node.is_object()) {
        for (const auto& [key, value] : node.items()) {
            out.push_back(at / key);
            collect_nodes(value, at / key, out);
        }
    } else if (node.is_array()) {
        for (std::size_t i = 0; i < node.size(); ++i) {
            out.push_back(at / i);
            collect_nodes(node[i], at / i, out);
        }
    }
}

// The members of objects: (object's place, key).
std::vector<std::pair<json::json_pointer, std::string>> collect_members(const json& root)
{
    // collect_nodes leaves the root out, so it is put in here; otherwise no top-level key could be
    // picked.
    std::vector<json::json_pointer> nodes{json::json_pointer{}};
    collect_nodes(root, json::json_pointer{}, nodes);
    std::vector<std::pair<json::json_pointer, std::string>> members;
    for (const auto& place : nodes)
        if (root.at(place).is_object())
            for (const auto& [key, value] : root.at(place).items())
                members.emplace_back(place, key);
    return members;
}

json other_value(std::mt19937& random)
{
    const std::array<json, 10> values = {json(0),    json("text"),  json::array(),  json::object(), json(nullptr),
                                         json(true), json{1, 2, 3}, json{{"a", 1}}, json(-1),       json("")};
    return values[random() % values.size()];
}

// Raw number tokens: some are outside every type a reader may convert to.
const std::array<const char*, 12> k_huge_numbers = {"1e308",
                                                    "-1e308",
                                                    "1e400",
                                                    "18446744073709551615",
                                                    "-9223372036854775809",
                                                    "4294967296",
                                                    "2147483648",
                                                    "-2147483649",
                                                    "1e-400",
                                                    "65536",
                                                    "-1",
                                                    "123456789012345678901234567890"};

// A marker string that the dump writes as "\u0001<n>", replaced afterwards by
// raw text (a number token, or a key written a second time).
std::string marker(int n) { return std::string(1, '\x01') + std::to_string(n); }
// The quotes belong to the match: replacing them too turns the string into a bare token, and the
// closing one keeps marker 1 from matching marker 10.
std::string dumped_marker(int n) { return "\"\\u0001" + std::to_string(n) + "\""; }

std::string replace_marker(std::string text, int n, const std::string& raw)
{
    const std::string from = dumped_marker(n);
    if (const std::size_t at = text.find(from); at != std::string::npos)
        text.replace(at, from.size(), raw);
    return text;
}

} // namespace

// Needs non-empty text, since pick(0) would divide by zero, and valid JSON for the kinds that
// parse it. The remainder of the seed by 6 chooses the kind: seed 9 gives 3, a key written twice.
std::string mutate_config(const std::string& text, std::uint32_t seed)
{
    std::mt19937 random(seed);
    // A plain remainder, because the standard fixes the output of mt19937 but not that of its
    // distributions. Adding or reordering draws changes the text a seed gives.
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    // These two kinds work on the raw text, so their result need not parse.
    switch (seed % 6) {
    case 0: { // a few bits flipped
        std::string changed = text;
        const std::size_t flips = 1 + pick(4);
        for (std::size_t i = 0; i < flips; ++i)
            changed[pick(changed.size())] ^= static_cast<char>(1u << pick(8));
        return changed;
    }
    case 1: // cut short
        // The length is at most size - 1, so at least one byte is lost.
        return text.substr(0, pick(text.size()));
    default:
        break;
    }
    json config = json::parse(text);
    const auto members = collect_members(config);
    std::vector<json::json_pointer> nodes;
    collect_nodes(config, json::json_pointer{}, nodes);
    switch (seed % 6) {
    case 2: { // a key deleted
        const auto& [place, key] = members[pick(members.size())];
        config.at(place).erase(key);
        return config.dump(1);
    }
    case 3: { // a key written twice, the second time with another value
        const auto& [place, key] = members[pick(members.size())];
        // A JSON object cannot hold a key twice, so the second value goes in under a marker key,
        // which the dump's text then trades for the real one. Being new, it comes after the
        // object's other members.
        config.at(place)[marker(0)] = other_value(random);
        return replace_marker(config.dump(1), 0, json(key).dump());
    }
    case 4: // a value of another type
        config.at(nodes[pick(nodes.size())]) = other_value(random);
        return config.dump(1);
    default: { // a huge or out-of-range number
        // A token such as 1e400 fits no double, so the tree holds a marker string until the dump.
        // A picked object or array is replaced whole.
        config.at(nodes[pick(nodes.size())]) = marker(1);
        return replace_marker(config.dump(1), 1, k_huge_numbers[pick(k_huge_numbers.size())]);
    }
    }
}

} // namespace zvl::test
