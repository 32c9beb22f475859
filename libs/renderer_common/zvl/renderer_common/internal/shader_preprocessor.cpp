#include "zvl/renderer_common/shader_preprocessor.hpp"

#include "zvl/renderer_common/internal/renderer_common_errors.hpp"
#include "zvl/renderer_common/internal/shader_macros.hpp"

#include "zvl/utils/errors.hpp"
#include "zvl/utils/resource_manager.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace zvl {
namespace {

constexpr const char* builtin_library = "zvl_shaders/";
// Bounds the recursion of includes that only look different (the same file
// reached through different relative paths).
constexpr size_t max_include_depth = 32;

const char* version_line(int version)
{
    switch (version) {
    case 0:
        return "#version 300 es\n";
    case 1:
        return "#version 410 core\n";
    case 2:
        return "#version 450\n";
    default:
        return nullptr;
    }
}

struct include_directive {
    std::string_view name;
    bool quoted = false;
};

// The include named on one line, if any: "#include" not commented out by
// an earlier "//", with a quoted name, or an angle-bracket name on a line
// without double quotes.
std::optional<include_directive> find_include(std::string_view segment)
{
    if (segment.size() < 8)
        return std::nullopt;
    size_t p = segment.find("#include");
    if (p == std::string_view::npos)
        return std::nullopt;
    size_t comment = segment.find("//");
    if (comment != std::string_view::npos && comment < p)
        return std::nullopt;

    size_t after = p + 8;
    size_t open = segment.find('"', after);
    if (open != std::string_view::npos) {
        size_t close = segment.find('"', open + 1);
        if (close == std::string_view::npos)
            return std::nullopt;
        return include_directive{segment.substr(open + 1, close - open - 1), true};
    }
    if (segment.find('"') != std::string_view::npos)
        return std::nullopt;
    size_t lt = segment.find('<', after);
    if (lt == std::string_view::npos)
        return std::nullopt;
    size_t gt = segment.find('>', lt + 1);
    if (gt == std::string_view::npos)
        return std::nullopt;
    return include_directive{segment.substr(lt + 1, gt - lt - 1), false};
}

// Adds folders to the resource context for the lifetime of the guard.
// Folders that were already there stay when it goes.
class search_folders_guard {
public:
    search_folders_guard(resource_context* context, const std::vector<std::string>& folders) : m_context(context)
    {
        if (m_context == nullptr)
            return;
        for (const auto& folder : folders)
            if (m_context->prefixes.insert(folder).second)
                m_added.push_back(folder);
    }

    ~search_folders_guard()
    {
        for (const auto& folder : m_added)
            m_context->prefixes.erase(folder);
    }

    search_folders_guard(const search_folders_guard&) = delete;
    search_folders_guard& operator=(const search_folders_guard&) = delete;

private:
    resource_context* m_context;
    std::vector<std::string> m_added;
};

std::string strip_file_scheme(std::string_view url)
{
    if (url.starts_with("file://"))
        url.remove_prefix(7);
    else if (url.starts_with("file:"))
        url.remove_prefix(5);
    return std::string(url);
}

// Where an include named by shader text lies: the name is effect content,
// so it resolves only inside the folders of the resource context (the
// effect folder and the including file's folder) and the resource folders,
// never elsewhere in the file system. A quoted name is relative to the
// including file's folder, and may step up with ".." as long as it stays
// inside the context folder it is resolved in. A material names its shaders
// relative to the effect, so a relative including folder lies inside each
// context folder; taken as a folder of its own it would resolve against the
// process's working folder, outside every folder of the effect.
struct include_location {
    std::string root; // empty for the resource folders
    std::string name;
    Url resolved;
};

include_location resolve_include(const std::string& url, const std::string& including_folder,
                                 const resource_context* context)
{
    namespace fs = std::filesystem;
    auto& resources = scoped_singleton<resource_manager>::instance();
    const fs::path from = fs::path(including_folder).lexically_normal();

    std::vector<std::string> roots;
    if (from.is_absolute())
        roots.push_back(including_folder);
    if (context != nullptr)
        for (const auto& prefix : context->prefixes)
            if (std::string folder = strip_file_scheme(prefix); !folder.empty() && folder != including_folder)
                roots.push_back(std::move(folder));

    for (auto& root : roots) {
        fs::path base = fs::path(root).lexically_normal();
        fs::path name = fs::path(url);
        auto inside = from.is_absolute() ? from.lexically_relative(base) : from;
        if (!inside.empty() && *inside.begin() != "..")
            name = inside / name;
        name = name.lexically_normal();
        if (name.empty() || name.is_absolute() || *name.begin() == "..")
            continue;
        Url found = resources.find_effect_resource(root, name.string(), false, false);
        if (!found.path.empty())
            return {std::move(root), name.string(), std::move(found)};
    }
    // Last the resource folders; a name that is refused or found nowhere
    // raises here.
    return {std::string(), url, resources.find_effect_resource("", url)};
}

} // namespace

struct shader_include_cache::entries {
    // One include as named from one including location.
    struct include {
        // Names the include in the chain of the cycle and depth checks.
        std::string chain_key;
        // Where the included text's own quoted includes are looked up.
        std::string file_path;
        bool keeps_file_path = false; // angle includes: the including text's
        std::shared_ptr<const std::string> text;
    };

    // By the search folders, the form, the including location and the name.
    std::unordered_map<std::string, include> includes;
    // By the resolved URL: the same file reached by different names.
    std::unordered_map<std::string, std::shared_ptr<const std::string>> files;
    std::size_t resolved = 0;
    std::size_t read = 0;
    // Bytes the load's calls appended, against max_preprocessed_load_size.
    std::size_t appended = 0;
    // The distinct texts the load's expanding calls made, and their bytes:
    // the compiler builds a text that several shaders share once.
    std::unordered_set<std::string> expanded;
    // Each text expanded, by the text before expansion and the compiler's
    // names it was expanded with: a text handed again is not expanded
    // again.
    std::unordered_map<std::string, const std::string*> expansions;
    // What the load's expansions made, each distinct text before expansion
    // once, against max_expanded_load_size.
    std::size_t expansion_work = 0;
    // The same for the texts only measured, which a later call expands: a
    // load refused there costs no compiler's time. By the text measured.
    std::unordered_set<std::string> measured;
    std::size_t measured_work = 0;
    std::size_t expanded_size = 0;
};

shader_include_cache::shader_include_cache() : m_entries(std::make_unique<entries>()) {}

shader_include_cache::~shader_include_cache() = default;

std::size_t shader_include_cache::includes_resolved() const noexcept { return m_entries->resolved; }

std::size_t shader_include_cache::files_read() const noexcept { return m_entries->read; }

std::size_t shader_include_cache::text_appended() const noexcept { return m_entries->appended; }

std::size_t shader_include_cache::text_expanded() const noexcept { return m_entries->expanded_size; }

std::size_t shader_include_cache::expansion_work() const noexcept { return m_entries->expansion_work; }

namespace {

void refuse_past_bounds(const shader_macros::expansion& result, const std::string& file_path)
{
    if (result.past_limit)
        raise<std::runtime_error>(renderer_common_errors::shader_preprocessor_unit,
                                  renderer_common_errors::shader_expansion_too_large_line,
                                  renderer_common_errors::shader_expansion_too_large + file_path);
    if (result.too_deep)
        raise<std::runtime_error>(renderer_common_errors::shader_preprocessor_unit,
                                  renderer_common_errors::shader_macros_too_deep_line,
                                  renderer_common_errors::shader_macros_too_deep + file_path);
}

[[noreturn]] void refuse_expansions(const std::string& file_path)
{
    raise<std::runtime_error>(renderer_common_errors::shader_preprocessor_unit,
                              renderer_common_errors::shaders_expansion_too_large_line,
                              renderer_common_errors::shaders_expansion_too_large + file_path);
}

// Every text handed to the compiler is expanded once, and what its
// expansion makes is charged to the load: variants that expand to the same
// text share it and build one program, but each variant's expansion is
// work, and a few each just under the bound of one shader are refused
// before they cost the load seconds.
void expand_into(std::string& text, const preprocessor_options& options, shader_include_cache::entries& includes)
{
    static_assert(max_expanded_load_size == std::size_t{8} << 20, "the refusal's text names the bound");
    const std::string& file_path = options.file_path;
    // The compiler's names are part of what a text expands to.
    std::string key = text;
    for (const std::string& name : options.compiler_macros)
        key.append(1, '\0').append(name);
    if (const auto known = includes.expansions.find(key); known != includes.expansions.end()) {
        text = *known->second;
        return;
    }
    // A text past its own bound is refused as such, whatever the load's
    // other texts made.
    std::string expanded;
    const shader_macros::expansion result =
        shader_macros::expand(text, max_preprocessed_shader_size, expanded, options.compiler_macros);
    refuse_past_bounds(result, file_path);
    if (!result.refusal.empty())
        raise<std::runtime_error>(renderer_common_errors::shader_preprocessor_unit,
                                  renderer_common_errors::shader_directive_refused_line,
                                  renderer_common_errors::shader_directive_refused + file_path + ":" +
                                      std::to_string(result.refusal_line) + ": " + result.refusal);
    if (expanded.size() > max_expanded_load_size - includes.expansion_work)
        refuse_expansions(file_path);
    includes.expansion_work += expanded.size();
    const auto [made, distinct] = includes.expanded.insert(std::move(expanded));
    if (distinct)
        includes.expanded_size += made->size();
    includes.expansions.emplace(std::move(key), &*made);
    text = *made;
}

class preprocessor {
public:
    preprocessor(std::string& out, const preprocessor_options& options, resource_context* context,
                 shader_include_cache& includes)
        : m_out(out), m_start(out.size()), m_options(options), m_context(context), m_includes(includes.contents())
    {
        for (const auto& folder : options.search_folders)
            m_key_prefix.append(folder).push_back('\n');
    }

    void process(std::string_view text)
    {
        if (!m_options.resolve_includes) {
            leading_lines();
            if (m_options.number_text_lines)
                append("#line 1\n");
            append(text);
        } else {
            search_folders_guard folders(m_context, m_options.search_folders);
            run(text, m_options.file_path, m_options.number_text_lines);
        }
        if (m_options.expand_macros)
            expand_into(m_out, m_options, m_includes);
        else
            check_expansion();
    }

private:
    using include_entry = shader_include_cache::entries::include;

    void leading_lines()
    {
        if (const char* line = version_line(m_options.version))
            append(line);
        for (const auto& extension : m_options.extensions)
            append_line("\n#extension ", extension);
        for (const auto& define : m_options.defines)
            append_line("\n#define ", define);
    }

    // Every included text gets the leading lines again and finds its own
    // includes relative to its own location.
    void run(std::string_view text, const std::string& file_path, bool numbered = false)
    {
        leading_lines();
        if (numbered)
            append("#line 1\n");
        size_t line_number = 1;
        size_t start = 0;
        while (true) {
            size_t end = text.find('\n', start);
            std::string_view segment = text.substr(start, end == std::string_view::npos ? end : end - start);
            auto include = find_include(segment);
            if (include && !include->name.empty())
                expand(*include, line_number, file_path);
            else
                append_line("", segment);
            if (end == std::string_view::npos)
                break;
            start = end + 1;
            ++line_number;
        }
    }

    void expand(const include_directive& include, size_t line_number, const std::string& file_path)
    {
        include_entry& entry = lookup(include, file_path);
        enter(entry.chain_key);
        // Before the read: an include that cannot be read leaves the
        // marker as the last line of the output.
        append("#line 0\n");
        if (!entry.text)
            entry.text = read(include, file_path);
        run(*entry.text, entry.keeps_file_path ? file_path : entry.file_path);
        append_line("\n#line ", std::to_string(line_number + 1));
        m_chain.pop_back();
    }

    // The include as named from this location, made on its first use: a
    // text that names the same file many times resolves it once.
    include_entry& lookup(const include_directive& include, const std::string& file_path)
    {
        std::string key = m_key_prefix;
        key.append(include.quoted ? "\"" : "<").append(include.quoted ? file_path : "").append("\n");
        key.append(include.name);
        auto [it, made] = m_includes.includes.try_emplace(std::move(key));
        include_entry& entry = it->second;
        if (!made)
            return entry;
        if (!include.quoted) {
            entry.chain_key = "<" + std::string(include.name) + ">";
            entry.keeps_file_path = true;
            return entry;
        }
        try {
            const std::filesystem::path folder = including_folder(file_path);
            entry.file_path = (folder / std::filesystem::path(include.name).parent_path()).string();
            entry.chain_key = folder.string() + ": " + std::string(include.name);
        } catch (...) {
            m_includes.includes.erase(it);
            throw;
        }
        return entry;
    }

    // The folder quoted includes of the text at file_path are relative to.
    std::filesystem::path including_folder(const std::string& file_path) const
    {
        std::string path = file_path;
        size_t scheme = path.size() >= 7 ? path.find("file://") : std::string::npos;
        if (scheme == 0)
            path.erase(0, 7);
        else if (scheme != std::string::npos)
            raise<std::runtime_error>(renderer_common_errors::shader_preprocessor_unit,
                                      renderer_common_errors::bad_include_name_line,
                                      renderer_common_errors::bad_include_name + file_path);
        std::filesystem::path folder(path);
        if (folder.has_extension())
            folder = folder.parent_path();
        return folder;
    }

    // Resolves the include with the including file's folder searched too,
    // and reads the file it finds unless this load has read it already.
    std::shared_ptr<const std::string> read(const include_directive& include, const std::string& file_path)
    {
        std::string folder;
        std::vector<std::string> searched;
        if (include.quoted) {
            folder = including_folder(file_path).string();
            if (!folder.empty())
                searched.push_back("file://" + folder);
        }
        const std::string url =
            include.quoted ? std::string(include.name) : builtin_library + std::string(include.name);
        search_folders_guard folders(m_context, searched);
        include_location location = resolve_include(url, folder, m_context);
        ++m_includes.resolved;
        std::shared_ptr<const std::string>& file = m_includes.files[location.resolved.to_string()];
        if (!file) {
            file = std::make_shared<const std::string>(
                scoped_singleton<resource_manager>::instance().read_effect_resource_text(location.root, location.name));
            ++m_includes.read;
        }
        return file;
    }

    // Refuses an include that is already being expanded further up, naming
    // the whole chain, so a cycle fails instead of recursing without end.
    void enter(const std::string& key)
    {
        bool cycle = std::find(m_chain.begin(), m_chain.end(), key) != m_chain.end();
        if (cycle || m_chain.size() >= max_include_depth) {
            std::string chain;
            for (const auto& k : m_chain)
                chain += k + " -> ";
            chain += key;
            raise<std::runtime_error>(
                renderer_common_errors::shader_preprocessor_unit, renderer_common_errors::include_chain_line,
                std::string(cycle ? renderer_common_errors::include_cycle : renderer_common_errors::include_too_deep) +
                    chain);
        }
        m_chain.push_back(key);
    }

    void append_line(std::string_view head, std::string_view rest)
    {
        reserve(head.size() + rest.size() + 1);
        m_out.append(head).append(rest).push_back('\n');
    }

    void append(std::string_view text)
    {
        reserve(text.size());
        m_out.append(text);
    }

    // Includes multiply text: the bounds of the call and of the load are
    // checked before every append, so a refused text costs no more than
    // them. Every append follows its check.
    void reserve(size_t bytes)
    {
        static_assert(max_preprocessed_shader_size == std::size_t{8} << 20, "the refusal's text names the bound");
        static_assert(max_preprocessed_load_size == std::size_t{64} << 20, "the refusal's text names the bound");
        if (bytes > max_preprocessed_shader_size - (m_out.size() - m_start))
            raise<std::runtime_error>(renderer_common_errors::shader_preprocessor_unit,
                                      renderer_common_errors::shader_too_large_line,
                                      renderer_common_errors::shader_too_large + m_options.file_path);
        if (bytes > max_preprocessed_load_size - m_includes.appended)
            raise<std::runtime_error>(renderer_common_errors::shader_preprocessor_unit,
                                      renderer_common_errors::shaders_too_large_line,
                                      renderer_common_errors::shaders_too_large + m_options.file_path);
        m_includes.appended += bytes;
    }

    // A short text whose macros each double the one below expands to as
    // much as the text written out. The whole output is counted, what the
    // caller put before this call's text (the shader's header) too, since
    // the compiler reads them as one shader. A text a later call expands
    // with the rest of its shader is only measured, and a directive the
    // rest may complete stops the measure without a refusal.
    void check_expansion() const
    {
        if (m_includes.measured.contains(m_out))
            return;
        const shader_macros::expansion result =
            shader_macros::measure_expansion(m_out, max_preprocessed_shader_size, m_options.compiler_macros);
        refuse_past_bounds(result, m_options.file_path);
        if (result.size > max_expanded_load_size - m_includes.measured_work)
            refuse_expansions(m_options.file_path);
        m_includes.measured_work += result.size;
        m_includes.measured.insert(m_out);
    }

    std::string& m_out;
    const size_t m_start;
    const preprocessor_options& m_options;
    resource_context* m_context;
    shader_include_cache::entries& m_includes;
    std::string m_key_prefix;
    std::vector<std::string> m_chain;
};

} // namespace

void preprocess_shader(std::string& out, const char* text, size_t length, const preprocessor_options& options,
                       resource_context* context)
{
    shader_include_cache own;
    shader_include_cache& includes = options.includes != nullptr ? *options.includes : own;
    preprocessor(out, options, context, includes).process(std::string_view(text, length));
}

void expand_shader_macros(std::string& text, const preprocessor_options& options)
{
    shader_include_cache own;
    shader_include_cache& includes = options.includes != nullptr ? *options.includes : own;
    expand_into(text, options, includes.contents());
}

} // namespace zvl
