#pragma once

#include <cstdint>
#include <span>

namespace zvl::vorbis_setup {

// The Vorbis decoder builds its code tables from the setup header's own
// counts: a codebook may claim up to 16 million entries in a few bits, and
// each residue expands its classification book into a table of its own.
// Unchecked, a few kilobytes of header could make it allocate gigabytes, or
// overflow the stack, where it sorts a book's codewords in a stack array.

// Entries of one codebook at most; the decoder sorts them on the stack, 12
// bytes each. Encoders use books of a few thousand entries.
inline constexpr std::uint32_t max_book_entries = 1u << 16;

// Bytes at most that the tables of one stream may take; ordinary streams
// need one or two megabytes.
inline constexpr std::uint64_t max_table_bytes = std::uint64_t{32} << 20;

// Whether the setup header packet (the stream's third) describes codebooks
// and residues within the limits above. False as well for a packet whose
// codebooks or residues cannot be read: the decoder refuses those too.
bool within_limits(std::span<const std::uint8_t> packet);

} // namespace zvl::vorbis_setup
