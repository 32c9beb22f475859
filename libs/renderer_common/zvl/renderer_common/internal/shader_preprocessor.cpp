#include "zvl/renderer_common/shader_preprocessor.hpp"

#include "zvl/renderer_common/internal/renderer_common_errors.hpp"

#include "zvl/utils/errors.hpp"
#include "zvl/utils/resource_manager.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string_view>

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

// Reads an include named by shader text, which is effect content: the name
// resolves only inside the folders of the resource context (the effect
// folder and the including file's folder) and the resource folders, never
// elsewhere in the file system. A quoted name is relative to the including
// file's folder, and may step up with ".." as long as it stays inside the
// context folder it is resolved in. A material names its shaders relative
// to the effect, so a relative including folder lies inside each context
// folder; taken as a folder of its own it would resolve against the
// process's working folder, outside every folder of the effect.
std::vector<uint8_t> read_include(const std::string& url, const std::string& including_folder,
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

    for (const auto& root : roots) {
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
            return resources.read_effect_resource(root, name.string());
    }
    // Last the resource folders; a name that is refused or found nowhere
    // raises here.
    return resources.read_effect_resource("", url);
}

class preprocessor {
public:
    preprocessor(std::string& out, resource_context* context) : m_out(out), m_context(context) {}

    void run(std::string_view text, const preprocessor_options& options)
    {
        if (const char* line = version_line(options.version))
            m_out += line;
        for (const auto& extension : options.extensions)
            m_out.append("\n#extension ").append(extension).append("\n");
        for (const auto& define : options.defines)
            m_out.append("\n#define ").append(define).append("\n");
        if (!options.resolve_includes) {
            m_out.append(text);
            return;
        }

        search_folders_guard folders(m_context, options.search_folders);
        size_t line_number = 1;
        size_t start = 0;
        while (true) {
            size_t end = text.find('\n', start);
            std::string_view segment = text.substr(start, end == std::string_view::npos ? end : end - start);
            auto include = find_include(segment);
            if (include && !include->name.empty())
                expand(*include, line_number, options);
            else
                m_out.append(segment).append("\n");
            if (end == std::string_view::npos)
                break;
            start = end + 1;
            ++line_number;
        }
    }

private:
    void expand(const include_directive& include, size_t line_number, const preprocessor_options& options)
    {
        preprocessor_options child = options;
        bool added_folder = false;
        std::string including_folder;
        std::string chain_key;
        if (include.quoted) {
            std::string path = options.file_path;
            size_t scheme = path.size() >= 7 ? path.find("file://") : std::string::npos;
            if (scheme == 0)
                path.erase(0, 7);
            else if (scheme != std::string::npos)
                raise<std::runtime_error>(renderer_common_errors::shader_preprocessor_unit,
                                          renderer_common_errors::bad_include_name_line,
                                          renderer_common_errors::bad_include_name + options.file_path);
            std::filesystem::path folder(path);
            if (folder.has_extension())
                folder = folder.parent_path();
            child.file_path = (folder / std::filesystem::path(include.name).parent_path()).string();
            including_folder = folder.string();
            if (!folder.empty()) {
                child.search_folders.push_back("file://" + folder.string());
                added_folder = true;
            }
            chain_key = folder.string() + ": " + std::string(include.name);
        } else {
            chain_key = "<" + std::string(include.name) + ">";
        }
        std::string url = include.quoted ? std::string(include.name) : builtin_library + std::string(include.name);

        enter(chain_key);
        m_out += "#line 0\n";
        std::vector<uint8_t> bytes;
        {
            search_folders_guard folders(m_context, child.search_folders);
            bytes = read_include(url, including_folder, m_context);
        }
        // The included text finds its own includes relative to its own
        // folder, not to the including file's.
        if (added_folder)
            child.search_folders.pop_back();
        run(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), child);
        m_out.append("\n#line ").append(std::to_string(line_number + 1)).append("\n");
        m_chain.pop_back();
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

    std::string& m_out;
    resource_context* m_context;
    std::vector<std::string> m_chain;
};

} // namespace

void preprocess_shader(std::string& out, const char* text, size_t length, const preprocessor_options& options,
                       resource_context* context)
{
    preprocessor(out, context).run(std::string_view(text, length), options);
}

} // namespace zvl
