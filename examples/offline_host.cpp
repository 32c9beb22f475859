// An example host of the library through its class interface: renders a
// sequence of pictures, taken as the frames of one video, with an effect
// and writes the frames as PNG files (and, when asked, the effect's sound
// as a WAV file).
//
//     zvl_offline_example --resources <dir> [--effect <folder>] --out <dir>
//                         [--fps N] [--passes N] [--audio] <image>...
//
// The video has the first picture's size; every picture must have it. Each
// frame is recognized --passes times (3 by default) so the trackers settle
// on it, then drawn at its time in the video (frame i at i / fps seconds,
// 30 fps by default) and written to <out>/frame_000001.png, ... top row
// first. With --audio the effect's sounds are captured and mixed into
// <out>/audio.wav, as long as the video.
//
// It renders off screen in a surfaceless EGL context. Exit status: 0
// success; 1 bad arguments or a failure of the host itself (EGL, decoding,
// a picture of another size, writing); 2 an error from the library, printed
// first.

#include <zvl/camera_image.hpp>
#include <zvl/interfaces/effect_manager.hpp>
#include <zvl/interfaces/effect_player.hpp>
#include <zvl/interfaces/error_listener.hpp>
#include <zvl/interfaces/utility_manager.hpp>

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <stb_image.h>
#include <stb_image_write.h>

#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int exit_host_failure = 1;
constexpr int exit_library_error = 2;

// A failure of the host itself, reported with exit status 1.
struct host_failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct options {
    std::string resources;
    std::string effect; // empty: the empty effect
    std::string out;
    std::int32_t fps = 30;
    std::int32_t passes = 3;
    bool audio = false;
    std::vector<std::string> images;
};

void usage()
{
    std::fprintf(stderr, "usage: zvl_offline_example --resources <dir> [--effect <folder>] --out <dir> [--fps N] "
                         "[--passes N] [--audio] <image>...\n");
}

bool parse_int(std::string_view text, std::int32_t& value, std::int32_t least)
{
    const char* end = text.data() + text.size();
    auto [at, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && at == end && value >= least;
}

bool parse_options(int argc, char** argv, options& o)
{
    int i = 1;
    for (; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--audio") {
            o.audio = true;
            continue;
        }
        if (a == "--") {
            ++i;
            break;
        }
        if (!a.starts_with("--"))
            break;
        if (a != "--resources" && a != "--effect" && a != "--out" && a != "--fps" && a != "--passes") {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return false;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "%s needs a value\n", argv[i]);
            return false;
        }
        const std::string_view value = argv[++i];
        bool ok = true;
        if (a == "--resources")
            o.resources = value;
        else if (a == "--effect")
            o.effect = value;
        else if (a == "--out")
            o.out = value;
        else if (a == "--fps")
            ok = parse_int(value, o.fps, 1);
        else
            ok = parse_int(value, o.passes, 0);
        if (!ok) {
            std::fprintf(stderr, "%s: bad value %s\n", argv[i - 1], argv[i]);
            return false;
        }
    }
    for (; i < argc; ++i)
        o.images.emplace_back(argv[i]);
    if (o.resources.empty() || o.out.empty() || o.images.empty()) {
        usage();
        return false;
    }
    return true;
}

// A surfaceless EGL display with an OpenGL 4.1+ core context current on
// this thread for the object's life.
class egl_context {
public:
    egl_context()
    {
        auto get_platform_display =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (get_platform_display != nullptr)
            m_display = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (m_display == EGL_NO_DISPLAY || !eglInitialize(m_display, nullptr, nullptr))
            throw host_failure("no surfaceless EGL display");
        if (!eglBindAPI(EGL_OPENGL_API))
            throw host_failure("eglBindAPI(EGL_OPENGL_API) failed");
        // The newest core profile the driver grants, down to 4.1.
        for (EGLint minor = 5; minor >= 1 && m_context == EGL_NO_CONTEXT; --minor) {
            const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                         4,
                                         EGL_CONTEXT_MINOR_VERSION,
                                         minor,
                                         EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                         EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                         EGL_NONE};
            m_context = eglCreateContext(m_display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        }
        if (m_context == EGL_NO_CONTEXT || !eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context))
            throw host_failure("no OpenGL 4.1 core context");
    }

    ~egl_context()
    {
        if (m_display == EGL_NO_DISPLAY)
            return;
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (m_context != EGL_NO_CONTEXT)
            eglDestroyContext(m_display, m_context);
        eglTerminate(m_display);
    }

    egl_context(const egl_context&) = delete;
    egl_context& operator=(const egl_context&) = delete;

private:
    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLContext m_context = EGL_NO_CONTEXT;
};

// Counts the effect manager's errors; may be called on a library thread.
class error_counter final : public zvl::interfaces::error_listener {
public:
    void on_error(const std::string&, const std::string& message) override
    {
        static constexpr std::string_view prefix = "Effect loading error. ";
        std::fprintf(stderr, "%s%s\n", message.starts_with(prefix) ? "" : prefix.data(), message.c_str());
        ++count;
    }

    std::atomic<int> count{0};
};

// A decoded picture, always rgba.
struct picture {
    int width = 0;
    int height = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels{nullptr, stbi_image_free};
};

picture load_picture(const std::string& path)
{
    picture p;
    int channels = 0;
    p.pixels.reset(stbi_load(path.c_str(), &p.width, &p.height, &channels, 4));
    if (!p.pixels)
        throw host_failure(path + ": " + stbi_failure_reason());
    return p;
}

std::string frame_path(const std::string& out, std::size_t number)
{
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06zu.png", number);
    return (std::filesystem::path(out) / name).string();
}

void check_effect(const error_counter& errors)
{
    if (errors.count.load() != 0)
        throw std::runtime_error("the effect reported errors");
}

void render(const options& o)
{
    picture first = load_picture(o.images.front());
    const int width = first.width;
    const int height = first.height;
    first.pixels.reset();

    zvl::interfaces::utility_manager::load_gl_functions();
    auto configuration = zvl::interfaces::effect_player_configuration::create(width, height);
    // The sound is captured as events and mixed into the file, never played.
    configuration->set_audio_enabled(false);
    auto player = zvl::interfaces::effect_player::create(configuration);
    auto manager = player->effect_manager();
    auto errors = std::make_shared<error_counter>();
    manager->add_error_listener(errors);
    player->surface_created(width, height);

    struct teardown {
        std::shared_ptr<zvl::interfaces::effect_player>& player;
        std::shared_ptr<zvl::interfaces::effect_manager>& manager;
        std::shared_ptr<error_counter>& errors;
        ~teardown()
        {
            try {
                player->surface_destroyed();
                manager->remove_error_listener(errors);
            } catch (...) {
                // Leaving with the error that brought us here.
            }
        }
    } cleanup{player, manager, errors};

    // A folder that exists here is handed over as an absolute path; anything
    // else goes as written and is looked up in the resource folders.
    std::string effect = o.effect;
    std::error_code ignored;
    if (!effect.empty() && std::filesystem::exists(effect, ignored))
        effect = std::filesystem::absolute(effect).lexically_normal().string();
    manager->load(effect);
    check_effect(*errors);

    player->start_video_processing(width, height, zvl::camera_orientation::deg_0, o.audio, true);
    std::size_t frames = 0;
    try {
        for (const std::string& path : o.images) {
            picture frame = load_picture(path);
            if (frame.width != width || frame.height != height)
                throw host_failure("frame size differs: " + path);
            auto image = zvl::make_camera_image(frame.pixels.get(), width * 4, static_cast<std::uint32_t>(width),
                                                static_cast<std::uint32_t>(height), zvl::pixel_buffer_format::bpc8_rgba,
                                                zvl::camera_orientation::deg_0, false);
            auto processed = player->process_video_frame(*image, o.passes);
            const std::uint64_t time_ns = frames * 1'000'000'000ull / static_cast<std::uint64_t>(o.fps);
            zvl::data_t pixels = player->draw_video_frame(processed, time_ns, zvl::interfaces::pixel_format::rgba);
            check_effect(*errors);
            ++frames;
            const std::string out = frame_path(o.out, frames);
            if (!stbi_write_png(out.c_str(), width, height, 4, pixels.data, width * 4))
                throw host_failure(out + ": cannot write the picture");
        }
    } catch (...) {
        player->stop_video_processing(o.audio);
        throw;
    }
    player->stop_video_processing(o.audio);
    if (o.audio) {
        const auto duration_ms = static_cast<std::int64_t>(frames * 1000 / static_cast<std::size_t>(o.fps));
        player->write_captured_audio((std::filesystem::path(o.out) / "audio.wav").string(), duration_ms);
    }
}

// What step returns, or the exit status of the failure it throws, printed
// on stderr.
template <class Step>
int exit_status_of(Step&& step)
{
    try {
        return step();
    } catch (const host_failure& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return exit_host_failure;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return exit_library_error;
    }
}

} // namespace

int main(int argc, char** argv)
{
    options o;
    if (!parse_options(argc, argv, o))
        return exit_host_failure;

    std::error_code error;
    const auto resources = std::filesystem::canonical(o.resources, error);
    if (error) {
        std::fprintf(stderr, "%s: no such folder\n", o.resources.c_str());
        return exit_host_failure;
    }

    return exit_status_of([&] {
        egl_context context;
        zvl::interfaces::utility_manager::initialize({resources.string()});
        // The library is released even when rendering fails.
        const int rendered = exit_status_of([&] {
            render(o);
            return 0;
        });
        zvl::interfaces::utility_manager::release();
        return rendered;
    });
}
