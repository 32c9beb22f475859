// The bytes as a resource name from effect content, looked up through the
// confined lookup over an effect folder and a resource folder made once at
// start-up. A refusal or a miss is fine; a name that is found must lie,
// symbolic links followed, inside one of the two folders.
#include <zvl/test_support/resource_files.hpp>
#include <zvl/test_support/temp_folder.hpp>
#include <zvl/utils/resource_manager.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Below a fresh temporary folder:
//   effect/    config.json, a.png, scripts/main.js, links in and out
//   resources/ a.png, zvl_shaders/lib/x.frag, nn/m.tflite.bbin, links in and out
//   secret.txt (outside both)
struct folders {
    folders()
    {
        zvl::test::write_file(effect / "config.json", "{}");
        zvl::test::write_file(effect / "a.png", "effect image");
        zvl::test::write_file(effect / "scripts/main.js", "main");
        zvl::test::write_file(resources / "a.png", "resource image");
        zvl::test::write_file(resources / "zvl_shaders/lib/x.frag", "shader");
        zvl::test::write_file(resources / "nn/m.tflite.bbin", "model");
        zvl::test::write_file(root / "secret.txt", "secret");
        fs::create_symlink(root / "secret.txt", effect / "out.txt");
        fs::create_symlink(root, effect / "up");
        fs::create_symlink(effect / "a.png", effect / "in.png");
        fs::create_symlink(root / "secret.txt", resources / "out.txt");
        fs::create_symlink(root, resources / "up");
        fs::create_symlink(resources / "a.png", resources / "in.png");
        canonical_effect = fs::canonical(effect).string();
        canonical_resources = fs::canonical(resources).string();

        manager.add_url_scheme_handler("file");
        manager.add_resource_path("file:///");
        manager.add_resource_path("file://" + resources.string());
    }

    // Whether `path` (links followed) is one of the folders or inside one.
    bool inside(const std::string& path) const
    {
        std::error_code error;
        std::string target = fs::weakly_canonical(path, error).string();
        if (error)
            return false;
        auto within = [&](const std::string& folder) { return target == folder || target.starts_with(folder + "/"); };
        return within(canonical_effect) || within(canonical_resources);
    }

    zvl::test::temp_folder folder;
    const fs::path root = folder.path();
    const fs::path effect = root / "effect";
    const fs::path resources = root / "resources";
    std::string canonical_effect, canonical_resources;
    zvl::resource_manager manager;
};

folders& the_folders()
{
    static folders f;
    return f;
}

void check(bool condition, const char* what, std::string_view name)
{
    if (condition)
        return;
    std::fprintf(stderr, "%s for a name of %zu bytes\n", what, name.size());
    std::abort();
}

// Runs a lookup; false when it refused the name with a clear error (a
// name it does not take, or a file-system error such as a name too long).
template <class Lookup>
bool taken(Lookup lookup)
{
    try {
        lookup();
        return true;
    } catch (const std::invalid_argument&) {
    } catch (const zvl::Url::UrlParseException&) {
    } catch (const fs::filesystem_error&) {
    }
    return false;
}

} // namespace

// Defined by the fuzzing engine only, not by the replay driver.
extern "C" __attribute__((weak)) int LLVMFuzzerRunDriver(int* argc, char*** argv,
                                                         int (*callback)(const std::uint8_t*, std::size_t));

// The library reports every refused name on standard error, which under the
// engine fills its log by hundreds of megabytes a minute. The engine's own
// option sends its output and the sanitizers' reports to a copy of standard
// error and discards the rest; the replay driver keeps every message.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    if (LLVMFuzzerRunDriver == nullptr)
        return 0;
    static char quiet[] = "-close_fd_mask=2";
    static std::vector<char*> arguments;
    arguments.assign(*argv, *argv + *argc);
    arguments.push_back(quiet);
    arguments.push_back(nullptr);
    *argc += 1;
    *argv = arguments.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    folders& f = the_folders();
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    for (const std::string& folder : {f.effect.string(), "file://" + f.effect.string(), std::string()}) {
        zvl::Url found;
        bool has = false;
        const bool found_taken = taken([&] { found = f.manager.find_effect_resource(folder, name, false, false); });
        const bool has_taken = taken([&] { has = f.manager.has_effect_resource(folder, name); });
        check(found_taken == has_taken, "find_effect_resource and has_effect_resource refuse differently", name);
        check(has == !found.path.empty(), "has_effect_resource and find_effect_resource disagree", name);
        if (found.path.empty())
            continue;
        check(found.path.find('\0') == std::string::npos, "a found path holds a NUL byte", name);
        check(found.scheme == "file", "a found name is no file", name);
        std::string opened = found.path;
        if (opened.ends_with(".tflite") && !fs::exists(opened))
            opened += ".bbin";
        check(f.inside(opened), "a found name lies outside the effect and resource folders", name);
    }
    return 0;
}
