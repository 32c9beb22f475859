#include "zvl/scene/internal/render/fxr_renderer/builders/shaders/shader_builder.hpp"

#include "zvl/scene/internal/render/fxr_renderer/builders/backend_context.hpp"
#include "zvl/scene/internal/render/fxr_renderer/misc/types_casts.hpp"

#include <map>
#include <string_view>
#include <tuple>
#include <unordered_map>

namespace zvl {

namespace {

// Description topology (0 triangles, 1 strip, 2 lines, 3 points) to the
// record's numbering; anything else draws triangles.
std::uint32_t record_topology(int topology)
{
    switch (topology) {
    case 1:
        return 4;
    case 2:
        return 1;
    case 3:
        return 0;
    default:
        return 3;
    }
}

constexpr std::uint32_t k_depth_less_or_equal = 2;

// The texts one compilation converted, by all that the conversion reads of
// a record: the source text itself (the materials that name the same files
// share it), the stage, the file path and the defines; the header is the
// same for every shader of the scene. Records made from the same shader
// then share one converted text, and once the texts are complete so do
// records whose texts are equal (variants whose defines the text never
// reads): the back end finds their program by the shared text and builds
// it once.
class shared_conversions {
public:
    ::zvl::fxr::shader_text convert(shader_processor& processor, const std::string& name,
                                    const ::zvl::fxr::shader_text& source, int stage, resource_context* context,
                                    const preprocessor_options& options)
    {
        auto [it, made] = m_texts.try_emplace(key{&source.str(), stage, options.file_path, options.defines});
        if (made) {
            try {
                it->second = {source, processor.process(name, source.str(), stage, context, options)};
            } catch (...) {
                m_texts.erase(it);
                throw;
            }
        }
        return it->second.converted;
    }

    std::size_t size() const noexcept { return m_texts.size(); }

    // Completes every converted text: the declarations the generator has
    // all of them share go in first, then the processor makes each what
    // the back end is handed (the OpenGL form expands its macros, with the
    // markers and the block in place). The records take the completed
    // texts.
    void complete(shader_processor& processor, std::vector<::zvl::fxr::shader_info>& records,
                  shader_include_cache& includes, resource_context* context,
                  const std::vector<std::string> (&compiler_macros)[2])
    {
        std::string block;
        if (shader_header_generator* generator = processor.header_generator()) {
            std::vector<std::string_view> texts;
            texts.reserve(m_texts.size());
            for (const auto& [key, texts_of] : m_texts)
                texts.push_back(texts_of.converted.str());
            block = generator->shared_block(texts);
        }
        std::unordered_map<const std::string*, ::zvl::fxr::shader_text> completed;
        for (const auto& [key, texts_of] : m_texts) {
            preprocessor_options options;
            options.includes = &includes;
            options.file_path = std::get<2>(key);
            options.compiler_macros = compiler_macros[std::get<1>(key) == 0 ? 0 : 1];
            std::string text = texts_of.converted.str();
            if (!block.empty())
                processor.header_generator()->declare_block(text, block, context, options);
            processor.complete(text, options);
            completed.emplace(&texts_of.converted.str(), distinct(std::move(text)));
        }
        for (::zvl::fxr::shader_info& record : records)
            for (::zvl::fxr::shader_text* text : {&record.vertex_shader, &record.fragment_shader})
                if (const auto found = completed.find(&text->str()); found != completed.end())
                    *text = found->second;
    }

private:
    using key = std::tuple<const std::string*, int, std::string, std::vector<std::string>>;
    struct entry {
        // Keeps the source's address from being reused while it is a key.
        ::zvl::fxr::shader_text source;
        ::zvl::fxr::shader_text converted;
    };

    ::zvl::fxr::shader_text distinct(std::string converted)
    {
        if (auto found = m_converted.find(converted); found != m_converted.end())
            return found->second;
        ::zvl::fxr::shader_text text(std::move(converted));
        m_converted.emplace(text.str(), text);
        return text;
    }

    std::map<key, entry> m_texts;
    // By their text, which each value holds.
    std::unordered_map<std::string_view, ::zvl::fxr::shader_text> m_converted;
};

} // namespace

void fill_shader_resources(const material_description& description, ::zvl::fxr::shader_info& record,
                           shader_source_files& files)
{
    files.vertex_path = description.vertex_path;
    files.fragment_path = description.fragment_path;
    files.defines = description.defines;
    record.vertex_shader = description.vertex_source;
    record.fragment_shader = description.fragment_source;
    record.name = description.name;
    record.topology = record_topology(description.topology);
    record.depth_test = description.ztest ? k_depth_less_or_equal : 0;
    record.depth_write = description.zwrite;
    record.blend_mode = static_cast<std::uint32_t>(fxr_blend_mode_cast(description.blend));
    record.cull_back_faces = !description.backfaces;
    record.color_write = description.colorwrite;
    record.coverage = description.coverage;
    record.samplers.clear();
    for (const material_description::sampler& sampler : description.samplers)
        record.samplers.push_back({sampler.name, sampler.texture});
}

shader_builder::shader_builder(::zvl::fxr::frame_resources& frame_resources, backend_context& context,
                               resource_context* resource_context)
    : logged_object("material_builder"), m_frame_resources(frame_resources), m_backend_context(context),
      m_resource_context(resource_context)
{}

shader_builder::~shader_builder() = default;

std::uint32_t shader_builder::create_shader(const material_description& description)
{
    m_frame_resources.shaders.emplace_back();
    m_shader_files.emplace_back();
    fill_shader_resources(description, m_frame_resources.shaders.back(), m_shader_files.back());
    const std::size_t handler = m_frame_resources.shaders.size() - 1;
    log_info(tag(), "shader %s fxr resources created. id: %zu", description.name.c_str(), handler);
    return static_cast<std::uint32_t>(handler);
}

void shader_builder::add_sampler(std::uint32_t shader_handler, const ::zvl::fxr::sampler_info& sampler)
{
    m_frame_resources.shaders.at(shader_handler).samplers.push_back(sampler);
}

void shader_builder::remove_sampler(std::uint32_t shader_handler, std::uint32_t sampler_index)
{
    auto& samplers = m_frame_resources.shaders.at(shader_handler).samplers;
    if (sampler_index < samplers.size())
        samplers.erase(samplers.begin() + sampler_index);
}

void shader_builder::set_compiler_macros(std::vector<std::string> vertex, std::vector<std::string> fragment)
{
    m_compiler_macros[0] = std::move(vertex);
    m_compiler_macros[1] = std::move(fragment);
}

void shader_builder::compile_shaders()
{
    shader_processor& processor = m_backend_context.get_shader_processor();
    // One load: each include file is read once for all its shaders.
    shader_include_cache includes;
    shared_conversions converted;
    processor.begin_compilation();
    try {
        for (std::size_t i = 0; i < m_frame_resources.shaders.size(); ++i) {
            ::zvl::fxr::shader_info& record = m_frame_resources.shaders[i];
            const shader_source_files& files = m_shader_files.at(i);
            preprocessor_options options;
            options.version = 3; // no version line: the header brings it
            options.resolve_includes = true;
            options.defines = files.defines;
            options.includes = &includes;
            // Messages name the lines of the effect's files, not of the
            // text with the header before them.
            options.number_text_lines = true;
            options.file_path = files.vertex_path;
            options.compiler_macros = m_compiler_macros[0];
            record.vertex_shader =
                converted.convert(processor, record.name, record.vertex_shader, 0, m_resource_context, options);
            options.file_path = files.fragment_path;
            options.compiler_macros = m_compiler_macros[1];
            record.fragment_shader =
                converted.convert(processor, record.name, record.fragment_shader, 1, m_resource_context, options);
        }
        converted.complete(processor, m_frame_resources.shaders, includes, m_resource_context, m_compiler_macros);
    } catch (...) {
        processor.end_compilation();
        m_converted_texts = converted.size();
        throw;
    }
    processor.end_compilation();
    m_converted_texts = converted.size();
}

} // namespace zvl
