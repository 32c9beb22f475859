#pragma once

// Hostile effect folders made by code from the end-to-end effect.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>

namespace zvl::test {

// The end-to-end effect: a script, a texture, a glTF model, shaders.
std::filesystem::path end_to_end_effect();

// A copy of the end-to-end effect in `folder`; returns its path.
std::filesystem::path copy_effect(const std::filesystem::path& folder);

void write_text(const std::filesystem::path& file, const std::string& text);
std::string read_text(const std::filesystem::path& file);

nlohmann::ordered_json read_config(const std::filesystem::path& effect);
void write_config(const std::filesystem::path& effect, const nlohmann::ordered_json& config);

// The file replaced by a named pipe nobody writes to.
void make_fifo(const std::filesystem::path& file);
// The file replaced by a sparse file of `size` bytes (no disk used).
void make_sparse(const std::filesystem::path& file, std::uint64_t size);

// A valid 8-bit grey PNG of side x side black pixels: a few hundred
// kilobytes whose pixels take side * side bytes (four times that as RGBA).
void write_png_bomb(const std::filesystem::path& file, std::uint32_t side);

// A KTX 1.1 file of 2 x 2 RGBA8 pixels, the internal format `internal`
// (GL_RGBA8 makes it sound), cut after `keep` bytes when `keep` is shorter.
std::string ktx_2x2(std::uint32_t internal, std::size_t keep = std::string::npos);
// The same file with the pixel type, format and internal format given, its
// level holding `pixel_bytes` bytes a pixel.
std::string ktx_2x2(std::uint32_t type, std::uint32_t format, std::uint32_t internal, std::uint32_t pixel_bytes);

// A configuration text changed the way `seed` picks: bytes flipped, cut
// short, a key deleted or written twice, a value of another type, a huge or
// out-of-range number. The same seed always gives the same text.
std::string mutate_config(const std::string& text, std::uint32_t seed);

} // namespace zvl::test
