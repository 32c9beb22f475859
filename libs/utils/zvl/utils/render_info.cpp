/*
 * Returns fixed values: the number and platform name come from constants below, while the engine
 * version is the text that version_info provides.
 */
#include <zvl/interfaces/render_info.hpp>

#include "zvl/version_info.hpp"

namespace zvl::interfaces {

namespace {
constexpr std::int32_t zor_version = 43;
constexpr const char* platform_name = "Linux";
} // namespace

std::int32_t render_info::get_zor_version() { return zor_version; }

std::string render_info::get_platform() { return platform_name; }

std::string render_info::get_engine_version() { return version_info::sdk_version_text; }

} // namespace zvl::interfaces
