/*
 * Measures what a decoder would allocate for a Vorbis setup packet, without building any of its
 * tables. read_size() walks the packet in its fixed order of codebooks, time transforms, floors
 * and residues, and within_limits() compares the totals with the limits. Fields carry no offsets,
 * so each part must be consumed to the exact bit for the next to be read correctly. Codebooks are
 * kept because residues refer to them by number. A part that runs past the end or breaks a checked
 * rule ends the walk with no result.
 */
#include "zvl/audio_player/internal/vorbis_setup.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace zvl::vorbis_setup {

namespace {

// Vorbis packs fields least significant bit first.
class bit_reader {
public:
    explicit bit_reader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    // The next `count` (at most 32) bits; false past the packet's end.
    bool read(int count, std::uint32_t& value)
    {
        if (static_cast<std::uint64_t>(count) > bits_left())
            return false;
        value = 0;
        // The position counts bits: its upper part picks the byte and its low three bits the place
        // in it, so position 10 is bit 2 of byte 1. The first bit read becomes the lowest bit of
        // the value.
        for (int i = 0; i < count; ++i, ++m_position)
            value |= static_cast<std::uint32_t>((m_bytes[m_position >> 3] >> (m_position & 7)) & 1) << i;
        return true;
    }

    bool skip(std::uint64_t count)
    {
        // Comparing with what is left, rather than adding first, keeps a huge count from wrapping
        // the position, which therefore never passes the end.
        if (count > bits_left())
            return false;
        m_position += count;
        return true;
    }

private:
    std::uint64_t bits_left() const { return m_bytes.size() * 8 - m_position; }

    std::span<const std::uint8_t> m_bytes;
    std::uint64_t m_position = 0;
};

// The largest r with r^dimensions <= entries: the values of a lattice book.
std::uint64_t lattice_values(std::uint64_t entries, std::uint64_t dimensions)
{
    if (dimensions == 0 || entries == 0)
        return 0;
    const auto fits = [&](std::uint64_t r) {
        std::uint64_t power = 1;
        for (std::uint64_t i = 0; i < dimensions; ++i) {
            power *= r;
            // Stopping as soon as the power exceeds entries keeps the next multiplication within
            // 64 bits.
            if (power > entries)
                return false;
        }
        return true;
    };
    // entries < 2^24, so r^2 stays far below 2^64; with one dimension r is entries.
    std::uint64_t low = 1, high = entries;
    while (low < high) {
        // Rounding up makes low = mid always advance; rounding down would loop forever once high
        // is low + 1. For 8 entries in 3 dimensions mid goes 5, 3, 2, and only 2 fits, as 2 * 2 *
        // 2 = 8.
        const std::uint64_t mid = low + (high - low + 1) / 2;
        if (fits(mid))
            low = mid;
        else
            high = mid - 1;
    }
    return low;
}

struct book {
    std::uint32_t entries;
    std::uint32_t dimensions;
    std::uint32_t used; // entries with a codeword
};

// Reads one codebook, adding what the decoder allocates for it.
bool read_book(bit_reader& in, book& b, std::uint64_t& bytes)
{
    std::uint32_t sync, ordered, lengths_first;
    // The two bit widths may total 24 at most, which keeps entries times dimensions below 2^24 and
    // bounds the products further down. A book of 8 dimensions (4 bits) can thus have entries of
    // up to 20 bits.
    if (!in.read(24, sync) || sync != 0x564342 || !in.read(16, b.dimensions) || !in.read(24, b.entries) ||
        std::bit_width(b.dimensions) + std::bit_width(b.entries) > 24 || !in.read(1, ordered))
        return false;
    std::uint64_t used = 0;
    if (ordered == 0) {
        std::uint32_t sparse, flag, length;
        if (!in.read(1, sparse))
            return false;
        for (std::uint32_t i = 0; i < b.entries; ++i) {
            // Without the sparse flag no presence bit is stored and every entry has a codeword, so
            // the flag starts at 1 for each entry.
            flag = 1;
            if ((sparse != 0 && !in.read(1, flag)) || (flag != 0 && !in.read(5, length)))
                return false;
            used += flag;
        }
    } else {
        if (!in.read(5, lengths_first))
            return false;
        // Each length's count, lengths rising from the first; the decoder
        // refuses codewords beyond 32 bits.
        std::uint32_t length = lengths_first + 1;
        for (std::uint32_t i = 0; i < b.entries; ++length) {
            std::uint32_t count;
            // The count field is just wide enough for the entries left: with 5 left it takes 3
            // bits, can hold up to 7, and is refused above 5. A count of 0 is allowed, and the
            // limit on length still ends the loop.
            if (length > 32 || !in.read(std::bit_width(b.entries - i), count) || count > b.entries - i)
                return false;
            i += count;
        }
        used = b.entries;
    }
    b.used = static_cast<std::uint32_t>(used);

    std::uint32_t lookup;
    if (!in.read(4, lookup) || lookup > 2)
        return false;
    std::uint64_t values = 0;
    if (lookup != 0) {
        std::uint32_t minimum, delta, value_bits, sequence;
        if (!in.read(32, minimum) || !in.read(32, delta) || !in.read(4, value_bits) || !in.read(1, sequence))
            return false;
        // Lookup 1 stores one list of values shared by all dimensions, lookup 2 a value for each
        // dimension of each entry. Either way the width is stored less one, hence value_bits + 1
        // below.
        values = lookup == 1 ? lattice_values(b.entries, b.dimensions) : std::uint64_t{b.entries} * b.dimensions;
        if (!in.skip(values * (value_bits + 1)))
            return false;
    }
    // Lengths and values as read, then the decoding tables of the used
    // entries, with their vectors unpacked when the book has values.
    bytes += std::uint64_t{b.entries} * 8 + values * 8 + used * 16 + (lookup != 0 ? used * b.dimensions * 4 : 0);
    // As an example, 8 used entries of 3 dimensions with lookup 1 have 2 values and add 64 + 16 +
    // 128 + 96 = 304 bytes.
    return true;
}

// Moves past one floor, which adds nothing to the totals but has to be parsed because its length
// depends on its own fields. Types other than 0 and 1 are refused.
bool skip_floor(bit_reader& in, std::uint32_t type)
{
    std::uint32_t v;
    if (type == 0) {
        std::uint32_t books;
        if (!in.skip(8 + 16 + 16 + 6 + 8) || !in.read(4, books))
            return false;
        return in.skip((books + 1) * 8);
    }
    if (type != 1)
        return false;
    std::uint32_t partitions;
    if (!in.read(5, partitions))
        return false;
    std::vector<std::uint32_t> partition_class(partitions);
    std::uint32_t classes = 0;
    for (auto& c : partition_class) {
        if (!in.read(4, c))
            return false;
        // Classes are stored up to the highest number used, including those no partition names:
        // partitions of classes 0, 2, 0 mean three class records follow.
        classes = std::max(classes, c + 1);
    }
    std::vector<std::uint32_t> class_dimensions(classes);
    for (auto& dimensions : class_dimensions) {
        std::uint32_t subclasses;
        if (!in.read(3, dimensions) || !in.read(2, subclasses) || (subclasses != 0 && !in.read(8, v)) ||
            !in.skip((std::uint64_t{1} << subclasses) * 8))
            return false;
        // The dimension is stored less one.
        ++dimensions;
    }
    std::uint32_t range_bits;
    if (!in.read(2, v) || !in.read(4, range_bits))
        return false;
    std::uint64_t points = 0;
    // A class's points count once for each partition using it: with dimensions 2 and 3 for classes
    // 0 and 2, partitions 0, 2, 0 give 2 + 3 + 2 = 7 points.
    for (std::uint32_t c : partition_class)
        points += class_dimensions[c];
    return in.skip(points * range_bits);
}

// Reads one residue, adding the table the decoder makes of its
// classification book: one vector of the book's dimension for each
// combination of classifications.
bool read_residue(bit_reader& in, const std::vector<book>& books, std::uint64_t& bytes)
{
    std::uint32_t type, classifications, class_book;
    if (!in.read(16, type) || type > 2 || !in.skip(24 + 24 + 24) || !in.read(6, classifications) ||
        !in.read(8, class_book) || class_book >= books.size())
        return false;
    ++classifications;
    std::uint64_t stage_books = 0;
    for (std::uint32_t i = 0; i < classifications; ++i) {
        std::uint32_t cascade, more, high;
        if (!in.read(3, cascade) || !in.read(1, more) || (more != 0 && !in.read(5, high)))
            return false;
        // Each set bit of the cascade stands for one 8-bit book number stored after all the
        // cascades. Low bits 5 with high bits 1 give 5 + 8 = 13, which has three bits set and so
        // three numbers.
        if (more != 0)
            cascade |= high << 3;
        stage_books += static_cast<std::uint64_t>(__builtin_popcount(cascade));
    }
    if (!in.skip(stage_books * 8))
        return false;
    // The decoder refuses more combinations than the book has entries.
    const book& b = books[class_book];
    if (b.dimensions == 0)
        return false;
    std::uint64_t combinations = 1;
    // Stopping once entries is exceeded keeps the product small however many dimensions there are.
    // With 4 classifications and 2 dimensions it reaches 16, so the book needs at least 16
    // entries, and the table adds 16 * (8 + 16 + 8) = 512 bytes.
    for (std::uint32_t i = 0; i < b.dimensions && combinations <= b.entries; ++i)
        combinations *= classifications;
    if (combinations > b.entries)
        return false;
    bytes += combinations * (8 + 16 + std::uint64_t{b.dimensions} * 4);
    return true;
}

} // namespace

std::optional<setup_size> read_size(std::span<const std::uint8_t> packet)
{
    static constexpr std::uint8_t setup_type[] = {5, 'v', 'o', 'r', 'b', 'i', 's'};
    // The length is tested first so that memcmp never reads past a short packet.
    if (packet.size() < sizeof setup_type || std::memcmp(packet.data(), setup_type, sizeof setup_type) != 0)
        return std::nullopt;
    bit_reader in(packet.subspan(sizeof setup_type));
    // Each book and residue adds less than 2^31 bytes: the sum stays far
    // below 2^64.
    setup_size size;

    std::uint32_t count;
    if (!in.read(8, count))
        return std::nullopt;
    // Counts in this packet are stored less one, so there is at least one book; the loops below
    // run to count inclusive for the same reason.
    std::vector<book> books(count + 1);
    for (book& b : books) {
        if (!read_book(in, b, size.table_bytes))
            return std::nullopt;
        size.most_used_entries = std::max(size.most_used_entries, b.used);
        size.most_entries = std::max(size.most_entries, b.entries);
    }

    // Time-domain transforms: placeholders of 16 bits.
    if (!in.read(6, count) || !in.skip((count + 1) * std::uint64_t{16}))
        return std::nullopt;

    if (!in.read(6, count))
        return std::nullopt;
    for (std::uint32_t i = 0; i <= count; ++i) {
        std::uint32_t type;
        if (!in.read(16, type) || !skip_floor(in, type))
            return std::nullopt;
    }

    if (!in.read(6, count))
        return std::nullopt;
    for (std::uint32_t i = 0; i <= count; ++i)
        if (!read_residue(in, books, size.table_bytes))
            return std::nullopt;
    return size;
}

bool within_limits(std::span<const std::uint8_t> packet)
{
    const std::optional<setup_size> size = read_size(packet);
    // A packet that could not be read counts as outside the limits.
    return size && size->most_used_entries <= max_used_entries && size->table_bytes <= max_table_bytes;
}

} // namespace zvl::vorbis_setup
