#pragma once

#include "zvl/scene/internal/render/fxr_renderer/builders/fxr_resources_manager.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/shaders/shader_header_generator.hpp"

#include <zvl/fxr/frame_resources.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zvl {

// The GLSL header of a scene's shaders: version and predefined macros, the
// per-draw index fxr_DrawID, the part of the scene's one uniform block that
// the shaders name, and a ZVL_HAS_PARAM_ marker for each plain parameter
// whose marker a text tests. A text costs what the shaders name, not what
// the scene declares. The block holds the parameters used at the offsets
// of the uniform table (std140, in table order, each 16 x (type + 1)
// bytes) and padding for the rest of the buffer before them, so that every
// program reads the one buffer alike. On OpenGL the stages of a program
// must declare the block alike: the texts of a load share one block, of
// what any of them uses. Back-end type 0 writes GLSL 4.10 core for OpenGL,
// type 1 GLSL 4.50 with Vulkan-style bindings for the Metal compiler, whose
// stages are compiled on their own, each text with its own block.
class glsl3_shader_header_generator : public shader_header_generator {
public:
    // The parameter lists are not read: the uniform table, which the
    // buffer is laid out from, gives the block.
    glsl3_shader_header_generator(const ::zvl::fxr::frame_resources& frame_resources,
                                  const fxr_resources_manager& resources_manager, resource_context* context,
                                  int backend_type);

    std::string generate(const std::string& name, const std::string& source, int stage, resource_context* context,
                         const preprocessor_options& options) override;
    void declare_uses(std::string& text, std::size_t header_end, resource_context* context,
                      const preprocessor_options& options) override;
    std::string shared_block(const std::vector<std::string_view>& texts) override;
    void declare_block(std::string& text, const std::string& block, resource_context* context,
                       const preprocessor_options& options) override;
    // Throws std::runtime_error for a back-end type other than 0 or 1.
    preprocessor_options make_preprocessor_options() override;
    std::string preprocess(const std::string& text, const preprocessor_options& options,
                           resource_context* context) override;

    // The header lines after the version and defines, as written before
    // preprocessing: the same for every text.
    std::string header_text() const;
    // The block of the members a text names and its markers, as a Metal
    // text declares them before preprocessing; empty when it names none. A
    // text that pastes tokens ("##") may form any name, and gets every
    // member and marker.
    std::string declarations(std::string_view text);

private:
    // A member of the block: a plain parameter, or an array list, whose
    // elements "name[0]", "name[1]", ... follow each other in the table.
    struct member {
        std::string name;
        std::uint32_t type = 0;
        std::uint32_t count = 0; // elements of an array; 0 for a plain parameter
        std::uint32_t offset = 0;
        std::uint32_t size = 0;
        std::uint32_t used = 0;   // the stamp of the last text that used it
        std::uint32_t tested = 0; // the stamp of the last text that tested its marker
    };

    // Made once per build, however many texts follow: again only when the
    // table has grown. The table only grows, and a uniform keeps its
    // position, name and type.
    void update_layout();
    // Starts a new set of uses (one text's, or one load's).
    void next_stamp();
    void use(std::uint32_t index);
    void use_name(std::string_view name);
    void scan(std::string_view text);
    std::string block_text();
    std::string marker_text();
    void insert_charged(std::string& text, std::size_t at, const std::string& piece, resource_context* context,
                        const preprocessor_options& options);

    const ::zvl::fxr::frame_resources& m_frame_resources;
    resource_context* m_resource_context;
    int m_backend_type;
    std::size_t m_header_size = 0; // what generate writes, the same for every text

    std::size_t m_layout_uniforms = 0;                               // the table's size when the layout was made
    std::vector<member> m_members;                                   // by offset
    std::unordered_map<std::string_view, std::uint32_t> m_member_of; // names into m_members
    // Per predefined macro, the members its replacement names, through the
    // other predefined macros too.
    std::unordered_map<std::string_view, std::vector<std::uint32_t>> m_macro_members;
    std::string m_gap_prefix; // a prefix no uniform name starts with
    std::uint32_t m_stamp = 0;
    // The members the current text uses and whose markers it tests.
    std::vector<std::uint32_t> m_used;
    std::vector<std::uint32_t> m_tested;
};

} // namespace zvl
