// An example host of the library through its class interface: renders a
// sequence of pictures, taken as the frames of one video, with an effect
// and writes the frames as PNG files (and, when asked, the effect's sound
// as a WAV file).
//
//     zvl_offline_example --resources <dir> [--effect <folder>] --out <dir>
//                         [--fps N] [--passes N] [--audio]
//                         [--faces <file.json>] <image>...
//
// The video has the first picture's size; every picture must have it. The
// <out> folder is made when missing. The library tracks faces only from
// landmarks the host supplies: "--faces <file.json>" before a picture gives
// its face as 68 landmarks in the classic layout (jaw 0..16, brows 17..21
// and 22..26, nose 27..35, eyes 36..47, mouth 48..67), in pixels from the
// top-left corner:
//
//     {"width": 512, "height": 512, "landmarks": [[179, 104], ...]}
//
// ("width" and "height", when given, must be the picture's). Each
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
#include <zvl/interfaces/frame_data.hpp>
#include <zvl/interfaces/utility_manager.hpp>

#include "surfaceless_egl.hpp"

#include <nlohmann/json.hpp>

#include <stb_image.h>
#include <stb_image_write.h>

#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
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

// A picture of the video and the file of its face, if any.
struct frame_input {
    std::string image;
    std::string faces; // empty: no face supplied
};

struct options {
    std::string resources;
    std::string effect; // empty: the empty effect
    std::string out;
    std::int32_t fps = 30;
    std::int32_t passes = 3;
    bool audio = false;
    std::vector<frame_input> frames;
};

void usage()
{
    std::fprintf(stderr, "usage: zvl_offline_example --resources <dir> [--effect <folder>] --out <dir> [--fps N] "
                         "[--passes N] [--audio] [--faces <file.json>] <image>...\n");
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
    std::string faces; // for the next picture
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
        if (!a.starts_with("--")) {
            o.frames.push_back({std::string(a), std::move(faces)});
            faces.clear();
            continue;
        }
        // After the first picture only the faces of the next ones follow.
        const bool known = a == "--faces" || (o.frames.empty() && (a == "--resources" || a == "--effect" ||
                                                                    a == "--out" || a == "--fps" || a == "--passes"));
        if (!known) {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return false;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "%s needs a value\n", argv[i]);
            return false;
        }
        const std::string_view value = argv[++i];
        bool ok = true;
        if (a == "--faces")
            faces = value;
        else if (a == "--resources")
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
    for (; i < argc; ++i) {
        o.frames.push_back({argv[i], std::move(faces)});
        faces.clear();
    }
    if (!faces.empty()) {
        std::fprintf(stderr, "--faces %s: no picture follows\n", faces.c_str());
        return false;
    }
    if (o.resources.empty() || o.out.empty() || o.frames.empty()) {
        usage();
        return false;
    }
    return true;
}

using egl_context = zvl_host::surfaceless_egl_context<host_failure>;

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

constexpr std::size_t landmark_count = 68;

// The landmarks of a faces file, x and y interleaved.
std::vector<float> read_landmarks(const std::string& path, int width, int height)
{
    std::ifstream in(path);
    if (!in)
        throw host_failure(path + ": cannot read the file");
    const nlohmann::json file = nlohmann::json::parse(in, nullptr, false);
    if (!file.is_object())
        throw host_failure(path + ": not a JSON object");
    for (auto [key, size] : {std::pair{"width", width}, {"height", height}}) {
        const auto given = file.find(key);
        if (given != file.end() && !(given->is_number() && given->get<double>() == size))
            throw host_failure(path + ": \"" + key + "\" is not the picture's, " + std::to_string(size));
    }
    const auto points = file.find("landmarks");
    if (points == file.end() || !points->is_array() || points->size() != landmark_count)
        throw host_failure(path + ": \"landmarks\" must hold 68 points");
    std::vector<float> landmarks;
    landmarks.reserve(2 * landmark_count);
    for (const nlohmann::json& point : *points) {
        if (!point.is_array() || point.size() != 2 || !point[0].is_number() || !point[1].is_number())
            throw host_failure(path + ": a landmark is not a pair of numbers");
        for (const nlohmann::json& coordinate : point) {
            const auto value = static_cast<float>(coordinate.get<double>());
            if (!std::isfinite(value))
                throw host_failure(path + ": a landmark is out of range");
            landmarks.push_back(value);
        }
    }
    return landmarks;
}

// The face tracker's record of a face: the 68 landmarks, all of them used
// (68 mask flags), and 20 brow points. The tracker reads each brow from its
// outer end to its inner end: the brow of landmarks 17..21 runs that way
// already, the one of 22..26 runs inner to outer and is taken backwards
// (26..22). Per brow it takes five pairs, the brow's upper edge then its
// lower edge; the 68-point brow landmarks run along the brow's middle, so
// the edges lie half a brow's thickness either side of each landmark,
// across the face ("up" is perpendicular to the line through the eye
// centres, away from the mouth; the thickness is a fourteenth of the
// distance between the eye centres). At the outer end the edges meet: its
// pair is the landmark twice.
zvl::interfaces::external_face tracker_face(const std::vector<float>& landmarks)
{
    auto point = [&](int i) {
        return std::array<float, 2>{landmarks[static_cast<std::size_t>(2 * i)],
                                    landmarks[static_cast<std::size_t>(2 * i + 1)]};
    };
    auto mean = [&](int first, int last) {
        std::array<float, 2> sum{0.0f, 0.0f};
        for (int i = first; i <= last; ++i) {
            sum[0] += point(i)[0];
            sum[1] += point(i)[1];
        }
        const auto n = static_cast<float>(last - first + 1);
        return std::array<float, 2>{sum[0] / n, sum[1] / n};
    };
    const auto eye_a = mean(36, 41), eye_b = mean(42, 47), mouth = mean(48, 67);
    const float ex = eye_b[0] - eye_a[0], ey = eye_b[1] - eye_a[1];
    const float eyes = std::hypot(ex, ey);
    std::array<float, 2> up{0.0f, 0.0f};
    if (eyes > 0.0f) {
        up = {-ey / eyes, ex / eyes};
        const float mx = mouth[0] - 0.5f * (eye_a[0] + eye_b[0]), my = mouth[1] - 0.5f * (eye_a[1] + eye_b[1]);
        if (up[0] * mx + up[1] * my > 0.0f)
            up = {-up[0], -up[1]};
    }
    const float half_thickness = eyes / 28.0f;

    zvl::interfaces::external_face face;
    face.landmarks = landmarks;
    face.landmarks_mask.assign(landmark_count, true);
    constexpr int brows[2][5] = {{17, 18, 19, 20, 21}, {26, 25, 24, 23, 22}};
    for (const auto& brow : brows)
        for (int k = 0; k < 5; ++k) {
            const auto [x, y] = point(brow[k]);
            const float h = k == 0 ? 0.0f : half_thickness;
            face.landmarks_brows.insert(face.landmarks_brows.end(),
                                        {x + h * up[0], y + h * up[1], x - h * up[0], y - h * up[1]});
        }
    return face;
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
    picture first = load_picture(o.frames.front().image);
    const int width = first.width;
    const int height = first.height;
    first.pixels.reset();

    std::error_code error;
    std::filesystem::create_directories(o.out, error);
    if (error || !std::filesystem::is_directory(o.out, error))
        throw host_failure(o.out + ": cannot create the folder" + (error ? " (" + error.message() + ")" : ""));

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
        for (const frame_input& input : o.frames) {
            picture frame = load_picture(input.image);
            if (frame.width != width || frame.height != height)
                throw host_failure("frame size differs: " + input.image);
            auto image = zvl::make_camera_image(frame.pixels.get(), width * 4, static_cast<std::uint32_t>(width),
                                                static_cast<std::uint32_t>(height), zvl::pixel_buffer_format::bpc8_rgba,
                                                zvl::camera_orientation::deg_0, false);
            auto data = zvl::interfaces::frame_data::create();
            data->add_full_img(*image);
            // Detection mode 0: the host supplies this frame's faces.
            if (!input.faces.empty())
                data->add_external_faces(0, {tracker_face(read_landmarks(input.faces, width, height))});
            auto processed = player->process_video_frame(data, o.passes);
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
