#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace zvl::vorbis_setup {

// The Vorbis decoder builds its code tables from the setup header's own
// counts: a codebook may claim up to 16 million entries in a few bits, and
// each residue expands its classification book into a table of its own.
// Unchecked, a few kilobytes of header could make it allocate gigabytes, or
// overflow the stack, where it sorts a book's codewords in a stack array.

// Used entries (those with a codeword) of one codebook at most. The decoder
// sorts a book's used entries in stack arrays, 12 bytes each, on whatever
// thread loads the sound, and hosts choose those threads' stacks: 8,192
// entries take 96 KiB, which keeps the whole decoder within 128 KiB of
// stack. At any quality, sample rate and channel count, libvorbisenc's
// books have at most 3,125 used entries (and 6,561 entries).
inline constexpr std::uint32_t max_used_entries = 1u << 13;

// Bytes at most that the tables of one stream may take; ordinary streams
// need one or two megabytes.
inline constexpr std::uint64_t max_table_bytes = std::uint64_t{32} << 20;

// What a setup header packet asks the decoder to build.
struct setup_size {
    std::uint32_t most_used_entries = 0; // of any one codebook
    std::uint32_t most_entries = 0;      // of any one codebook
    std::uint64_t table_bytes = 0;       // of all the stream's tables
};

// The size of the setup header packet (the stream's third); nothing for a
// packet whose codebooks or residues cannot be read: the decoder refuses
// those too. The work is bounded by the packet's bits.
std::optional<setup_size> read_size(std::span<const std::uint8_t> packet);

// Whether the setup header packet describes codebooks and residues within
// the limits above; false as well for one whose size cannot be read.
bool within_limits(std::span<const std::uint8_t> packet);

} // namespace zvl::vorbis_setup
