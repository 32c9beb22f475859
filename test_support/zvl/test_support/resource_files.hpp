#pragma once

// Resource files written by code, for the tests and the fuzz targets alike
// (neither needs a test framework here): plain files and encrypted ".bbin"
// models.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace zvl::test {

// Writes `content` to `path`, making its folders; throws
// std::runtime_error when the file cannot be written.
void write_file(const std::filesystem::path& path, std::string_view content);
void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& content);

// Ways to get a ".bbin" file wrong, for the failure tests.
enum class bbin_fault { none, final_early, no_final, full_final_chunk };

// A libsodium secret stream of `plain` in 4096-byte chunks under a 32-byte
// key, the last one tagged FINAL (an empty one when the size is a multiple
// of 4096), unless `fault` says otherwise.
std::vector<std::uint8_t> make_bbin(std::span<const std::uint8_t> plain, std::span<const std::uint8_t, 32> key,
                                    bbin_fault fault = bbin_fault::none);

} // namespace zvl::test
