#pragma once

#include <zvl/types/event.hpp>
#include <zvl/types/face_data.hpp>
#include <zvl/interfaces/zor_recognition_result.hpp>

#include <memory>
#include <mutex>
#include <vector>

namespace zvl {

// The face-tracking result of a frame: the tracked faces and the
// transformations from the tracker's coordinates into the camera image. A
// new result holds one default face; the face tracker replaces the list.
// Built by one thread and only read once it is in a frame.
class zor_recognition_result final : public transformable_event<zor_recognition_result>,
                                     public interfaces::zor_recognition_result {
public:
    zor_recognition_result();
    zor_recognition_result(const zor_recognition_result& other);
    zor_recognition_result& operator=(const zor_recognition_result& other);

    std::vector<zvl::face_data> faces;

    std::vector<std::shared_ptr<interfaces::face_data>> get_faces() const override;
    void set_faces(const std::vector<std::shared_ptr<interfaces::face_data>>& faces) override;
    std::vector<float> get_tex_coords() const override;
    std::vector<std::uint32_t> get_triangles() const override;
    interfaces::transformable_event get_transform() const override;
    void set_transform(const interfaces::transformable_event& transform) override;

    // Records who keeps this result alive when it is not itself held by a
    // shared pointer (a result inside a frame data); get_faces shares it.
    void attach_owner(const std::shared_ptr<const void>& owner) const;

private:
    std::shared_ptr<const void> owner() const;

    mutable std::mutex m_owner_mutex;
    mutable std::weak_ptr<const void> m_owner;
};

} // namespace zvl
