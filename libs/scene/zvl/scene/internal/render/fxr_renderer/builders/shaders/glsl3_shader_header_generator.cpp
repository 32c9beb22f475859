/*
 * Writes the GLSL that precedes a shader's own text: precision lines, draw id, the block of global
 * uniforms and the marker macros. The uniform list is turned into members with fixed buffer
 * offsets; a scan of the shader text then marks the members it names, and only those are declared,
 * with unnamed padding keeping their offsets. generate comes first, since it records the header
 * size at which shared_block and declare_block later split the text. Each round of scanning starts
 * with next_stamp, which drops the marks of the round before.
 */
#include "zvl/scene/internal/render/fxr_renderer/builders/shaders/glsl3_shader_header_generator.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include <zvl/utils/errors.hpp>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace zvl {

namespace {

namespace errors = scene_errors::glsl3_shader_header;

// The preprocessor's numbering of version lines.
constexpr int k_version_410_core = 1;
constexpr int k_version_450 = 2;

// The header is regenerated for each stage of each shader; its result is
// reserved once at this size.
constexpr std::size_t k_header_reserve = 32783;

// Order matters: update_layout resolves each macro through those listed above it, so zvl_MVP has
// to stay below zvl_MV to inherit the uniforms that zvl_MV reads.
const char* const k_defines[] = {
    "zvl_ANIM zvl_ANIM_[fxr_DrawID]",
    "zvl_ANIMKEY float(zvl_ANIM.x)",
    "zvl_MV zvl_MV_[fxr_DrawID]",
    "zvl_MVP (zvl_PTR * zvl_PROJ * zvl_MV)",
    "FXR",
    "ZVL_OS_LINUX",
};

constexpr std::string_view k_precision = "#ifdef GL_ES\n"
                                         "    precision highp float;\n"
                                         "    precision mediump int;\n"
                                         "    precision mediump sampler2D;\n"
                                         "    precision mediump samplerCube;\n"
                                         "    precision mediump sampler2DArray;\n"
                                         "    precision mediump sampler3D;\n"
                                         "#endif\n";

// Chosen for back end type 1, where the draw id sits in a uniform block of its own; type 0 gets
// the plain uniform below.
constexpr std::string_view k_metal_draw_id = "layout( set = 0, binding = 1 ) uniform u_draw_id\n"
                                             "{\n"
                                             "\tuint fxr_DrawID;\n"
                                             "};\n";
constexpr std::string_view k_metal_block = "layout( set = 0, binding = 0 ) uniform u_global_data\n";
constexpr std::string_view k_gl_draw_id = "uniform uint fxr_DrawID;\n";
constexpr std::string_view k_gl_block = "layout(std140) uniform fxr_global\n";

// Followed by a uniform's name, this makes a macro that a shader can test with #ifdef to learn
// whether the uniform exists.
constexpr std::string_view k_marker = "ZVL_HAS_PARAM_";

// The type number is also the column count less one, which is why update_layout can take 16 *
// (type + 1) bytes: type 0 is a vec4 of 16 bytes, type 2 a mat3x4 of 48. Callers pass only 0 to 3,
// as larger types never become members.
const char* type_name(std::uint32_t type)
{
    constexpr const char* k_names[] = {"vec4", "mat2x4", "mat3x4"};
    return type < std::size(k_names) ? k_names[type] : "mat4";
}

// An array list's uniform "base[index]".
struct array_element {
    std::string_view base;
    std::uint32_t index = 0;
};

// Splits "bones[12]" into base "bones" and index 12. A name with no base, no digits or anything
// but digits between the brackets is not an element and counts as a plain name.
std::optional<array_element> array_element_of(std::string_view name)
{
    const std::size_t open = name.find('[');
    if (open == std::string_view::npos || open == 0 || name.size() < open + 3 || name.back() != ']')
        return std::nullopt;
    const std::string_view digits = name.substr(open + 1, name.size() - open - 2);
    // At most nine digits, so the largest index, 999999999, fits the 32-bit sum below.
    if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint32_t index = 0;
    for (char c : digits)
        index = index * 10 + static_cast<std::uint32_t>(c - '0');
    return array_element{name.substr(0, open), index};
}

bool starts_identifier(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool continues_identifier(char c) { return starts_identifier(c) || (c >= '0' && c <= '9'); }

// Calls visit with every identifier of a GLSL text, in comments and
// directives too (a name there declares a member the text does not read,
// which costs nothing). Numbers, with their suffixes and exponents, are no
// identifiers.
template <class Visit>
void for_each_identifier(std::string_view text, Visit&& visit)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (starts_identifier(c)) {
            const std::size_t start = i;
            while (i < text.size() && continues_identifier(text[i]))
                ++i;
            visit(text.substr(start, i - start));
        } else if (c >= '0' && c <= '9') {
            // Swallows a number whole, so that "1.0e5f" does not yield "e5f" as a name.
            while (i < text.size() && (continues_identifier(text[i]) || text[i] == '.'))
                ++i;
        } else {
            ++i;
        }
    }
}

} // namespace

glsl3_shader_header_generator::glsl3_shader_header_generator(const ::zvl::fxr::frame_resources& frame_resources,
                                                             const fxr_resources_manager&, resource_context* context,
                                                             int backend_type)
    : m_frame_resources(frame_resources), m_resource_context(context), m_backend_type(backend_type)
{}

// Maps back end type 0 to the 4.10 core version and 1 to 4.50; any other type throws, so no header
// is made for it.
preprocessor_options glsl3_shader_header_generator::make_preprocessor_options()
{
    preprocessor_options options;
    if (m_backend_type == 0)
        options.version = k_version_410_core;
    else if (m_backend_type == 1)
        options.version = k_version_450;
    else
        raise<std::runtime_error>(errors::k_source, errors::k_invalid_backend_line, errors::k_invalid_backend);
    options.resolve_includes = true;
    options.defines.assign(std::begin(k_defines), std::end(k_defines));
    return options;
}

std::string glsl3_shader_header_generator::header_text() const
{
    std::string text(k_precision);
    text.append(m_backend_type == 1 ? k_metal_draw_id : k_gl_draw_id);
    return text;
}

// Rebuilds the member list and the macro table from the uniforms. With a vec4, a mat4 and then
// bones[0] and bones[1] of type mat3x4, the offsets are 0, 16 and 80; the two elements merge into
// one member of count 2 and size 96, and the next uniform starts at 176.
void glsl3_shader_header_generator::update_layout()
{
    const std::vector<::zvl::fxr::uniform_info>& uniforms = m_frame_resources.uniforms;
    m_members.clear();
    m_member_of.clear();
    m_macro_members.clear();
    m_used.clear();
    m_tested.clear();
    // Restarting at 0 is fine because the members are made anew, and next_stamp raises it before
    // any mark is set.
    m_stamp = 0;
    std::uint32_t offset = 0;
    for (const ::zvl::fxr::uniform_info& uniform : uniforms) {
        // The buffer's slot: what gl_uniform_storage gives the uniform.
        const std::uint32_t size = uniform.type <= 3 ? 16 * (uniform.type + 1) : 0;
        const std::optional<array_element> element = array_element_of(uniform.name);
        if (element && element->index > 0 && !m_members.empty()) {
            member& last = m_members.back();
            // An element joins the array only if it is the next index, has the same type and base,
            // and lies directly behind it. A plain member has count 0, so it can never match an
            // index above 0.
            if (last.count == element->index && last.type == uniform.type && last.name == element->base &&
                last.offset + last.size == offset) {
                ++last.count;
                last.size += size;
                offset += size;
                continue;
            }
        }
        // An element that does not continue its array from index 0 has no
        // name a shader could use: it stays padding, like a size of 0.
        if (size != 0 && (!element || element->index == 0)) {
            member made;
            made.name = element ? std::string(element->base) : uniform.name;
            made.type = uniform.type;
            made.count = element ? 1 : 0;
            made.offset = offset;
            made.size = size;
            m_members.push_back(std::move(made));
        }
        // Advances for padding too, so that a skipped uniform still pushes the later ones to their
        // true place in the buffer.
        offset += size;
    }
    // Keys into the members, made once the list no longer moves.
    for (std::uint32_t i = 0; i < m_members.size(); ++i)
        m_member_of.emplace(m_members[i].name, i);

    for (const char* define : k_defines) {
        const std::string_view text(define);
        const std::string_view name = text.substr(0, text.find(' '));
        std::vector<std::uint32_t>& named = m_macro_members[name];
        // The predefined macros name only those before them.
        for_each_identifier(text.substr(name.size()), [&](std::string_view identifier) {
            // A uniform wins over a macro of the same name. The macro's own name is excluded
            // because its list would otherwise be inserted into itself.
            if (const auto found = m_member_of.find(identifier); found != m_member_of.end())
                named.push_back(found->second);
            else if (const auto macro = m_macro_members.find(identifier);
                     macro != m_macro_members.end() && identifier != name)
                named.insert(named.end(), macro->second.begin(), macro->second.end());
        });
    }

    m_gap_prefix = "zvl_gap_";
    const auto taken = [&] {
        return std::any_of(uniforms.begin(), uniforms.end(),
                           [&](const ::zvl::fxr::uniform_info& u) { return u.name.starts_with(m_gap_prefix); });
    };
    // Lengthens the prefix until no uniform starts with it: a uniform "zvl_gap_3" turns "zvl_gap_"
    // into "zvl_gap__", so a padding name cannot clash with a real one.
    while (taken())
        m_gap_prefix.push_back('_');
    // The count is what next_stamp compares to decide whether the layout has to be rebuilt.
    m_layout_uniforms = uniforms.size();
}

// Starts a new round of marks. Raising the stamp makes all earlier marks stale at once, without a
// walk over the members.
void glsl3_shader_header_generator::next_stamp()
{
    if (m_layout_uniforms != m_frame_resources.uniforms.size())
        update_layout();
    m_used.clear();
    m_tested.clear();
    // When the counter wraps to 0, old marks could match new stamps again, so they are wiped and
    // counting restarts at 1, leaving 0 to mean unmarked.
    if (++m_stamp == 0) {
        for (member& m : m_members)
            m.used = m.tested = 0;
        m_stamp = 1;
    }
}

// Lists a member once per round, however often the texts name it; block_text would otherwise
// declare it twice.
void glsl3_shader_header_generator::use(std::uint32_t index)
{
    member& m = m_members[index];
    if (m.used != m_stamp) {
        m.used = m_stamp;
        m_used.push_back(index);
    }
}

// Tries the name as a uniform, then as a predefined macro, which uses whatever uniforms its body
// reads, and last as a marker. Other names, such as locals and GLSL keywords, are ignored.
void glsl3_shader_header_generator::use_name(std::string_view name)
{
    if (const auto found = m_member_of.find(name); found != m_member_of.end()) {
        use(found->second);
        return;
    }
    if (const auto macro = m_macro_members.find(name); macro != m_macro_members.end()) {
        for (std::uint32_t index : macro->second)
            use(index);
        return;
    }
    if (!name.starts_with(k_marker))
        return;
    const auto found = m_member_of.find(name.substr(k_marker.size()));
    if (found == m_member_of.end())
        return;
    member& m = m_members[found->second];
    // Testing a marker does not declare the uniform; it only asks for the macro. Arrays have a
    // count above 0 and get no marker.
    if (m.count == 0 && m.tested != m_stamp) {
        m.tested = m_stamp;
        m_tested.push_back(found->second);
    }
}

void glsl3_shader_header_generator::scan(std::string_view text)
{
    if (m_members.empty())
        return;
    // Token pasting can assemble a name that never appears whole in the text, so with "##"
    // anywhere every member is declared and every plain one gets its marker.
    if (text.find("##") == std::string_view::npos) {
        for_each_identifier(text, [&](std::string_view identifier) { use_name(identifier); });
        return;
    }
    for (std::uint32_t i = 0; i < m_members.size(); ++i) {
        use(i);
        member& m = m_members[i];
        // Of several members with one name, only the one that the look-up finds is marked, so the
        // macro is defined once.
        if (m.count == 0 && m.tested != m_stamp && m_member_of.at(m.name) == i) {
            m.tested = m_stamp;
            m_tested.push_back(i);
        }
    }
}

// Declares the members marked since the last next_stamp, or nothing at all if there are none,
// since GLSL does not allow an empty block.
std::string glsl3_shader_header_generator::block_text()
{
    std::string out;
    if (m_used.empty())
        return out;
    // Members were added in buffer order, so sorting their indices sorts their offsets and the
    // gaps below cannot be negative. If the first one used lies at offset 80, "vec4 zvl_gap_0
    // [5];" comes before it.
    std::sort(m_used.begin(), m_used.end());
    out.append(m_backend_type == 1 ? k_metal_block : k_gl_block).append("{\n");
    std::uint32_t offset = 0;
    for (std::uint32_t index : m_used) {
        const member& m = m_members[index];
        // The buffer's uniforms before this one, unnamed: every slot is a
        // whole number of vec4s, as std140 aligns them.
        if (m.offset > offset)
            out.append("vec4 ")
                .append(m_gap_prefix)
                .append(std::to_string(offset))
                .append(" [")
                .append(std::to_string((m.offset - offset) / 16))
                .append("];\n");
        out.append(type_name(m.type)).append(" ").append(m.name);
        // An array of one element is still declared with "[1]", because the shader indexes it.
        if (m.count != 0)
            out.append(" [").append(std::to_string(m.count)).append("]");
        out.append(";\n");
        offset = m.offset + m.size;
    }
    out.append("};\n");
    return out;
}

std::string glsl3_shader_header_generator::marker_text()
{
    // Ordered bytewise, as the names of the markers sort.
    std::sort(m_tested.begin(), m_tested.end(),
              [&](std::uint32_t a, std::uint32_t b) { return m_members[a].name < m_members[b].name; });
    std::string out;
    for (std::uint32_t index : m_tested)
        out.append("#define ").append(k_marker).append(m_members[index].name).append("\n");
    return out;
}

std::string glsl3_shader_header_generator::declarations(std::string_view text)
{
    next_stamp();
    scan(text);
    // The two calls may run in either order: one sorts and reads only m_used, the other only
    // m_tested.
    return block_text() + marker_text();
}

std::string glsl3_shader_header_generator::generate(const std::string&, const std::string&, int, resource_context*,
                                                    const preprocessor_options& shader_options)
{
    preprocessor_options options = make_preprocessor_options();
    // Each shader's header is part of the text its load keeps.
    options.includes = shader_options.includes;
    std::string header = preprocess(header_text(), options, m_resource_context);
    // Kept as the place where the shader's own text begins; shared_block and declare_block depend
    // on it, so the texts they get must start with this header.
    m_header_size = header.size();
    return header;
}

void glsl3_shader_header_generator::declare_uses(std::string& text, std::size_t header_end, resource_context* context,
                                                 const preprocessor_options& options)
{
    next_stamp();
    // Only what follows the header is scanned, so names in the header itself declare nothing.
    // header_end must not exceed the text's length, or substr throws.
    scan(std::string_view(text).substr(header_end));
    // Markers are macros: each text may have its own. The Metal road
    // compiles each stage on its own, so each declares its own block too;
    // the stages of a GL program share theirs (shared_block).
    const std::string named = (m_backend_type == 1 ? block_text() : std::string()) + marker_text();
    insert_charged(text, header_end, named, context, options);
}

// Scans all stages of a program within one round, so the block is the union of what they read. GL
// requires a uniform block to match in every stage that declares it, and a block per stage could
// differ.
std::string glsl3_shader_header_generator::shared_block(const std::vector<std::string_view>& texts)
{
    if (m_backend_type == 1)
        return {};
    next_stamp();
    // Clamped, so a text shorter than the header gives an empty view instead of an exception.
    for (std::string_view text : texts)
        scan(text.substr(std::min(m_header_size, text.size())));
    return block_text();
}

void glsl3_shader_header_generator::declare_block(std::string& text, const std::string& block,
                                                  resource_context* context, const preprocessor_options& options)
{
    // Before the markers, as the block always came.
    insert_charged(text, std::min(m_header_size, text.size()), block, context, options);
}

void glsl3_shader_header_generator::insert_charged(std::string& text, std::size_t at, const std::string& piece,
                                                   resource_context* context,
                                                   const preprocessor_options& shader_options)
{
    if (piece.empty())
        return;
    // Through the preprocessor, so that the load's bound on its texts
    // counts the declarations as well.
    preprocessor_options options;
    options.version = 3;
    // The piece is generated here and contains no include lines to resolve.
    options.resolve_includes = false;
    options.file_path = shader_options.file_path;
    // Carries the shader's own includes value over, as generate does for the header.
    options.includes = shader_options.includes;
    std::string declared;
    preprocess_shader(declared, piece.data(), piece.size(), options, context);
    // Inserted only after preprocessing has succeeded, so an exception there leaves the shader
    // text as it was.
    text.insert(at, declared);
}

std::string glsl3_shader_header_generator::preprocess(const std::string& text, const preprocessor_options& options,
                                                      resource_context* context)
{
    std::string out;
    out.reserve(k_header_reserve);
    preprocess_shader(out, text.data(), text.size(), options, context);
    return out;
}

} // namespace zvl
