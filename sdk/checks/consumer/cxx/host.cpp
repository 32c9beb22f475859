// A C++ host over the installed package alone. It sets the library up with
// its built-in resources, prints the versions, then does what a camera host
// does: wraps an NV12 camera buffer without copying it, fills a frame data
// with it and one face of its own landmarks, pushes frames through a player
// with a face effect, draws them off screen in a surfaceless EGL context and
// reads the tracked face count back from the processed frames.
//
// cxx_host <effect folder>
#include <zvl/image_factories.hpp>
#include <zvl/interfaces/effect_manager.hpp>
#include <zvl/interfaces/effect_player.hpp>
#include <zvl/interfaces/face_data.hpp>
#include <zvl/interfaces/frame_data.hpp>
#include <zvl/interfaces/recognizer.hpp>
#include <zvl/interfaces/utility_manager.hpp>
#include <zvl/interfaces/zor_recognition_result.hpp>

#include <surfaceless_egl.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int k_side = 512;

// 68 landmarks of a real 512 x 512 portrait (jaw 0-16, brows 17-26, nose
// 27-35, eyes 36-47, mouth 48-67), pixel coordinates.
const float k_landmarks[68][2] = {
    {179, 104}, {179, 116}, {180, 127}, {181, 139}, {185, 151}, {191, 160}, {200, 169}, {209, 176}, {221, 178},
    {232, 177}, {243, 171}, {253, 164}, {260, 154}, {265, 144}, {268, 132}, {270, 120}, {272, 108}, {186, 94},
    {192, 88},  {200, 87},  {208, 89},  {216, 92},  {236, 93},  {244, 91},  {252, 91},  {260, 92},  {265, 98},
    {225, 103}, {225, 111}, {225, 119}, {225, 127}, {214, 131}, {219, 132}, {224, 134}, {229, 133}, {234, 132},
    {195, 101}, {200, 98},  {207, 98},  {212, 104}, {206, 104}, {199, 104}, {238, 105}, {244, 101}, {250, 101},
    {255, 104}, {250, 107}, {244, 106}, {201, 140}, {209, 139}, {218, 139}, {223, 141}, {229, 140}, {237, 140},
    {245, 141}, {237, 151}, {229, 155}, {222, 156}, {216, 155}, {208, 150}, {204, 141}, {217, 143}, {223, 144},
    {229, 143}, {243, 142}, {229, 150}, {223, 150}, {217, 150}};

// The face as the library takes it: 68 landmarks with a flag each, and 20
// brow points, each brow from its outer end to its inner end. The brow
// points are the five brow landmarks of a side, each followed by the same
// point 4 px higher; the image's left brow (17-21) runs outer to inner, the
// right one (22-26) inner to outer and is taken in reverse.
zvl::interfaces::external_face face()
{
    zvl::interfaces::external_face f;
    for (const auto& p : k_landmarks) {
        f.landmarks.push_back(p[0]);
        f.landmarks.push_back(p[1]);
    }
    f.landmarks_mask.assign(68, true);
    for (int i : {17, 18, 19, 20, 21, 26, 25, 24, 23, 22})
        f.landmarks_brows.insert(f.landmarks_brows.end(),
                                 {k_landmarks[i][0], k_landmarks[i][1], k_landmarks[i][0], k_landmarks[i][1] - 4});
    return f;
}

using egl_context = zvl_host::surfaceless_egl_context<std::runtime_error>;

// The faces of each processed frame, read on the library's thread while
// the frame is lent.
class face_counter final : public zvl::interfaces::frame_data_listener {
public:
    void on_frame_data_processed(const std::shared_ptr<zvl::interfaces::frame_data>& frame) override
    {
        int count = 0;
        if (auto result = frame->get_zor_recognition_result())
            for (const auto& f : result->get_faces())
                count += f->has_face() ? 1 : 0;
        faces.store(count);
        ++frames;
    }
    std::atomic<int> faces{-1};
    std::atomic<int> frames{0};
};

// The number of faces the player tracked in the pushed frames.
int tracked_faces(const std::string& effect, const zvl::full_image_t& image)
{
    zvl::interfaces::utility_manager::load_gl_functions();
    auto player = zvl::interfaces::effect_player::create(
        zvl::interfaces::effect_player_configuration::create(k_side, k_side));
    auto counter = std::make_shared<face_counter>();
    player->add_frame_data_listener(counter);
    player->surface_created(k_side, k_side);
    player->effect_manager()->load(effect);

    // The recognizer takes each frame's content, so every push gets a frame
    // data of its own; the camera image's planes are shared, not copied.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int drawn = 0;
    while (counter->faces.load() != 1 && std::chrono::steady_clock::now() < deadline) {
        auto frame = zvl::interfaces::frame_data::create();
        frame->add_full_img(image);
        frame->add_external_faces(0, {face()});
        player->push_frame_data(frame);
        if (player->draw() >= 0)
            ++drawn;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A frame whose face was tracked is drawn too.
    while (drawn < 2 && std::chrono::steady_clock::now() < deadline)
        drawn += player->draw() >= 0 ? 1 : 0;
    const auto pixels = player->read_pixels();
    player->remove_frame_data_listener(counter);
    player->surface_destroyed();
    if (drawn < 2 || pixels.width != k_side || pixels.data.data == nullptr)
        throw std::runtime_error("nothing drawn");
    return counter->faces.load();
}

} // namespace

int main(int argc, char** argv)
{
    using zvl::interfaces::utility_manager;
    try {
        egl_context context;
        utility_manager::initialize({});
        std::cout << "zvl_sdk " << utility_manager::get_zuvelo_sdk_version_string() << "\n";
        std::cout << "resources " << utility_manager::get_zuvelo_sdk_resources_version_archive_string() << "\n";
        if (!utility_manager::check_zuvelo_sdk_resources_version())
            throw std::runtime_error("built-in resources not found beside the library");

        if (argc < 2)
            throw std::runtime_error("usage: cxx_host <effect folder>");
        const std::string effect = argv[1];
        const auto info = zvl::interfaces::effect_manager::get_effect_info(effect);
        if (info.url != effect)
            throw std::runtime_error("get_effect_info answered for another folder");

        // A grey NV12 buffer, wrapped: the library hands each plane back
        // through its callback once the last copy of the image is gone.
        std::vector<std::uint8_t> y(k_side * k_side, 128), uv(k_side * k_side / 2, 128);
        const zvl::yuv_format_t yuv{zvl::color_range::full, zvl::color_std::bt601, zvl::yuv_layout::nv12};
        // A refused image hands its planes back at once.
        int refused = 0;
        try {
            zvl::make_full_image_from_biplanar_yuv_no_copy(zvl::image_format(0, k_side), y.data(), k_side,
                                                           [&] { ++refused; }, uv.data(), k_side, [&] { ++refused; },
                                                           yuv);
        } catch (const std::runtime_error&) {
        }
        std::atomic<int> used{0};
        int faces = 0;
        {
            const zvl::full_image_t image =
                zvl::make_full_image_from_biplanar_yuv_no_copy(zvl::image_format(k_side, k_side), y.data(), k_side,
                                                               [&] { ++used; }, uv.data(), k_side, [&] { ++used; }, yuv);
            faces = tracked_faces(effect, image);
        }
        utility_manager::release();

        std::cout << "faces " << faces << ", callbacks after use " << used.load() << ", after a refusal " << refused
                  << "\n";
        if (faces != 1 || used.load() != 2 || refused != 2) {
            std::cerr << "expected 1 face and each plane's callback once\n";
            return 1;
        }
    } catch (const std::exception& e) {
        std::cerr << "failed: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
