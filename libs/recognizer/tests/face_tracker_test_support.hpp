#pragma once

// The shipped head model, landmarks made by projecting it at a known pose,
// and camera frames carrying them as host-supplied faces: the face
// tracker's tests and benchmarks fit these and compare with the pose.

#include "zvl/recognizer/internal/features/zor/head_model.hpp"
#include "zvl/recognizer/internal/features/zor/landmark_regions.hpp"
#include "zvl/recognizer/internal/features/zor/projection_model.hpp"
#include "zvl/recognizer/internal/features/zor/zor_meta.hpp"
#include "zvl/recognizer/internal/features/zor/zor_tracker.hpp"

#include <zvl/test_support/face_landmarks.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/types/planar_image.hpp>
#include <zvl/utils/utility_manager.hpp>

#include <array>
#include <bit>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace face_tracker_test {

using namespace zvl::features;

inline constexpr std::uint32_t frame_width = 1280;
inline constexpr std::uint32_t frame_height = 720;
inline constexpr float frame_fov = 55.0f;

inline std::string head_model_dir() { return std::string(ZVL_SOURCE_RESOURCES_DIR) + "/" + head_model_folder; }

inline head_model_set load_shipped_model()
{
    auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    const std::string dir = head_model_dir();
    head_model_files files{"means", "blendshapes", "edge faces", "edge vertices", {}, {}, {}, {}};
    files.means = read(dir + means_file);
    files.blendshapes = read(dir + blendshapes_file);
    files.edge_faces = read(dir + edge_faces_file);
    files.edge_vertices = read(dir + edge_vertices_file);
    return build_head_model(files);
}

// Loaded once per test program.
inline const head_model_set& shipped_model()
{
    static const head_model_set set = load_shipped_model();
    return set;
}

struct pose {
    float rx = 0, ry = 0, rz = 0, tx = 0, ty = 0, s = 1;
    std::array<float, 30> latents{};

    std::vector<float> parameters() const
    {
        std::vector<float> p{rx, ry, rz, tx, ty, s};
        p.insert(p.end(), latents.begin(), latents.end());
        return p;
    }
};

inline camera_record frame_camera() { return {frame_width, frame_height, frame_fov}; }

inline projection_model landmark_model(const camera_record& camera = frame_camera())
{
    const auto& model = *shipped_model().model;
    return make_projection_model(model, model.landmark_vertices, make_camera_setup(camera));
}

// The 68 landmarks of the head at `p`, x and y interleaved: the head
// model's landmark vertices projected.
inline std::vector<float> landmarks_at(const pose& p, const camera_record& camera = frame_camera())
{
    const auto parameters = p.parameters();
    const Eigen::Matrix2Xf points =
        project_landmarks(landmark_model(camera), make_model_pose(parameters), parameters.data() + 6);
    return std::vector<float>(points.data(), points.data() + points.size());
}

// Mean image distance between the landmarks of two parameter vectors over
// the listed landmarks, measured with the head model's own landmark rows.
inline float mean_landmark_distance(const std::vector<float>& a, const std::vector<float>& b, int first = 0,
                                    int last = 67)
{
    const projection_model model = landmark_model();
    const Eigen::Matrix2Xf pa = project_landmarks(model, make_model_pose(a), a.data() + 6);
    const Eigen::Matrix2Xf pb = project_landmarks(model, make_model_pose(b), b.data() + 6);
    return (pa - pb).middleCols(first, last - first + 1).colwise().norm().mean();
}

inline zvl::full_image_t camera_image(bool mirrored = false)
{
    zvl::image_format format(frame_width, frame_height, zvl::camera_orientation::deg_0, mirrored);
    zvl::bpc8_image_t image(zvl::make_color_plane(std::size_t{frame_width} * frame_height * 3),
                            zvl::interfaces::pixel_format::rgb, format);
    return zvl::full_image_t(std::move(image));
}

// A face as the host supplies it; latents empty unless given.
inline zvl::external_face external_face_at(const std::vector<float>& landmarks, const std::vector<float>& latents = {})
{
    zvl::external_face face = zvl::test::external_face_of(landmarks);
    for (float v : latents)
        face.int_array.push_back(std::bit_cast<std::int32_t>(v));
    return face;
}

inline std::shared_ptr<zvl::frame_data> frame_with_faces(const std::vector<zvl::external_face>& faces,
                                                         bool mirrored = false, std::int32_t mode = 0)
{
    auto frame = std::make_shared<zvl::frame_data>();
    frame->add_full_img(camera_image(mirrored));
    frame->add_external_faces(mode, faces);
    return frame;
}

inline std::shared_ptr<zvl::frame_data> frame_without_faces(bool mirrored = false)
{
    auto frame = std::make_shared<zvl::frame_data>();
    frame->add_full_img(camera_image(mirrored));
    return frame;
}

// The three models of one face, built for the test frame's camera.
struct fit_models {
    fit_models()
        : camera(make_camera_setup(frame_camera())),
          landmarks(make_projection_model(*shipped_model().model, shipped_model().model->landmark_vertices, camera)),
          defaults(landmarks),
          vertices(make_projection_model(*shipped_model().model, shipped_model().topology->local_vertices, camera))
    {}

    camera_setup camera;
    projection_model landmarks;
    projection_model defaults;
    projection_model vertices;
};

// Distance between the two eye centres (means of landmarks 36..41 and
// 42..47).
inline float inter_ocular_distance(const std::vector<float>& landmarks)
{
    auto eye = [&](int first) {
        Eigen::Vector2f sum = Eigen::Vector2f::Zero();
        for (int i = first; i < first + 6; ++i)
            sum += Eigen::Vector2f(landmarks[static_cast<std::size_t>(2 * i)],
                                   landmarks[static_cast<std::size_t>(2 * i + 1)]);
        return Eigen::Vector2f(sum / 6.0f);
    };
    return (eye(42) - eye(36)).norm();
}

// The 68 landmarks of a photographed face, measured by an independent
// detector (tools/face_landmarks/make_photo_fixture.sh).
struct photo_fixture {
    std::uint32_t width = 0, height = 0;
    std::vector<float> landmarks;
};

inline photo_fixture read_photo_fixture()
{
    std::ifstream in(std::string(ZVL_SOURCE_RESOURCES_DIR) + "/../libs/recognizer/tests/data/photo_landmarks.txt");
    std::string comment;
    std::getline(in, comment);
    photo_fixture out;
    in >> out.width >> out.height;
    float x = 0, y = 0;
    while (in >> x >> y) {
        out.landmarks.push_back(x);
        out.landmarks.push_back(y);
    }
    return out;
}

// Mean distance between the fitted landmark model's projection and the
// detected landmarks, over the inter-ocular distance; 1 when the fit was
// judged implausible. Needs the resource manager (the head model).
inline float photo_fit_error(const photo_fixture& photo, options_storage& options,
                             const zvl::platform::steady_clock_source& clock)
{
    zor_meta meta(options, clock);
    auto frame = std::make_shared<zvl::frame_data>();
    zvl::bpc8_image_t image(zvl::make_color_plane(std::size_t{photo.width} * photo.height * 3),
                            zvl::interfaces::pixel_format::rgb, zvl::image_format(photo.width, photo.height));
    frame->add_full_img(zvl::full_image_t(std::move(image)));
    frame->add_external_faces(0, {external_face_at(photo.landmarks)});
    meta.process(frame);
    const auto& state = meta.tracker()->faces().at(0);
    if (state.latents.size() != 36 || !state.landmark_model)
        return 1.0f;
    const Eigen::Matrix2Xf fitted =
        project_landmarks(*state.landmark_model, make_model_pose(state.latents), state.latents.data() + 6);
    const Eigen::Matrix2Xf detected = Eigen::Map<const Eigen::Matrix2Xf>(photo.landmarks.data(), 2, 68);
    return (fitted - detected).colwise().norm().mean() / inter_ocular_distance(photo.landmarks);
}

} // namespace face_tracker_test
