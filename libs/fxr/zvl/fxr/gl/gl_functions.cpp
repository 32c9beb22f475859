/*
 * Expands one entry-point list three times, under different macro definitions, into the null
 * pointers themselves, a constant table that pairs each name with its pointer's address, and a sum
 * of the list's group counts. The loader reads the tables through core_entries and debug_entries
 * and writes the addresses it finds into the pointers.
 */
#include "zvl/fxr/gl/gl_functions.hpp"
#include "zvl/fxr/gl/internal/gl_table.hpp"

namespace zvl::gl {

#define ZVL_GL_VERSION(major, minor, count)
#define ZVL_GL_ENTRY(name, type) type name = nullptr;
#include <zvl/fxr/gl/gl_entry_points.inc>
#undef ZVL_GL_ENTRY
#undef ZVL_GL_VERSION

namespace {

#define ZVL_GL_VERSION(major, minor, count)
#define ZVL_GL_ENTRY(name, type) gl_entry{#name, &name},
constexpr gl_entry k_core_entries[] = {
#include <zvl/fxr/gl/gl_entry_points.inc>
};
#undef ZVL_GL_ENTRY
#undef ZVL_GL_VERSION

// Here each group contributes its +count and the entry rows expand to nothing, so the list becomes
// one sum that starts at 0.
#define ZVL_GL_VERSION(major, minor, count) +count
#define ZVL_GL_ENTRY(name, type)
constexpr std::size_t k_group_total = 0
#include <zvl/fxr/gl/gl_entry_points.inc>
    ;
#undef ZVL_GL_ENTRY
#undef ZVL_GL_VERSION

static_assert(std::size(k_core_entries) == 653, "OpenGL 1.0 to 4.5 core profile has 653 entry points");
// Stops the build when a row is added to the list without raising its group's count.
static_assert(k_group_total == std::size(k_core_entries));

// The "GL_KHR_debug" functions, stored in the table's pointers of the same
// names.
constexpr gl_entry k_debug_entries[] = {
    {"glDebugMessageCallback", &glDebugMessageCallback},
    {"glDebugMessageControl", &glDebugMessageControl},
    {"glDebugMessageInsert", &glDebugMessageInsert},
    {"glGetDebugMessageLog", &glGetDebugMessageLog},
    {"glGetObjectLabel", &glGetObjectLabel},
    {"glGetObjectPtrLabel", &glGetObjectPtrLabel},
    {"glGetPointerv", &glGetPointerv},
    {"glObjectLabel", &glObjectLabel},
    {"glObjectPtrLabel", &glObjectPtrLabel},
    {"glPopDebugGroup", &glPopDebugGroup},
    {"glPushDebugGroup", &glPushDebugGroup},
};

} // namespace

std::span<const gl_entry> core_entries() { return k_core_entries; }
std::span<const gl_entry> debug_entries() { return k_debug_entries; }

} // namespace zvl::gl
