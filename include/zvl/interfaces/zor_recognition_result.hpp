#pragma once

#include <zvl/sdk_export.h>
#include <zvl/interfaces/face_data.hpp>
#include <zvl/interfaces/frame_values.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace zvl::interfaces {

// The face-tracking result of a frame as hosts and scripts see it.
class ZVL_SDK_EXPORT zor_recognition_result : public std::enable_shared_from_this<zor_recognition_result> {
public:
    virtual ~zor_recognition_result() = default;

    // One pointer per face, in order, into the result's own list. Each
    // pointer shares ownership of whatever keeps the result alive (the
    // result itself, or the frame data that holds it), so it stays valid
    // while held; replacing the list with set_faces still invalidates it.
    virtual std::vector<std::shared_ptr<face_data>> get_faces() const = 0;
    // Replaces the list with copies of the given faces, each made by
    // face_data::create(); a null or foreign face throws
    // std::invalid_argument and leaves the list as it was.
    virtual void set_faces(const std::vector<std::shared_ptr<face_data>>& faces) = 0;
    // The head model's 3308 (u, v) texture coordinates, each in 0..1.
    virtual std::vector<float> get_tex_coords() const = 0;
    // The head model's triangles, three vertex indices each.
    virtual std::vector<std::uint32_t> get_triangles() const = 0;
    virtual transformable_event get_transform() const = 0;
    // Needs nine values; fewer throw std::invalid_argument.
    virtual void set_transform(const transformable_event& transform) = 0;

    // A new result holding one default face.
    static std::shared_ptr<zor_recognition_result> create();
};

} // namespace zvl::interfaces
