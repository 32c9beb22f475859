#pragma once

// Stand-ins for the component kinds and assets these tests need but do not
// build: a component that reports any kind and counts how often an entity
// binds it, and render targets of another implementation, without a pass.

#include "zvl/scene/internal/components/component_base.hpp"

#include <zvl/interfaces/face.hpp>
#include <zvl/interfaces/render_list.hpp>
#include <zvl/interfaces/render_target.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zvl::test {

class fake_component final : public components::component_base, public std::enable_shared_from_this<fake_component> {
public:
    // A dishonest component reports its kind but refuses that kind's cast.
    explicit fake_component(interfaces::component_type kind, bool honest = true) : m_kind(kind), m_honest(honest) {}

    interfaces::component_type get_component_type() const override { return m_kind; }
    // The own cast answers with no object behind it; every other cast
    // fails as the base says.
    std::shared_ptr<interfaces::face_tracker> as_face_tracker() override
    {
        return own(interfaces::component_type::face_tracker) ? nullptr : component_base::as_face_tracker();
    }
    std::shared_ptr<interfaces::transformation_3d> as_transformation() override
    {
        return own(interfaces::component_type::transformation) ? nullptr : component_base::as_transformation();
    }
    std::shared_ptr<interfaces::mesh_instance> as_mesh_instance() override
    {
        return own(interfaces::component_type::mesh_instance) ? nullptr : component_base::as_mesh_instance();
    }
    std::shared_ptr<interfaces::face_morphing> as_face_morphing() override
    {
        return own(interfaces::component_type::face_morphing) ? nullptr : component_base::as_face_morphing();
    }
    std::shared_ptr<interfaces::hand_tracker> as_hand_tracker() override
    {
        return own(interfaces::component_type::hand_tracker) ? nullptr : component_base::as_hand_tracker();
    }
    std::shared_ptr<interfaces::body_tracker> as_body_tracker() override
    {
        return own(interfaces::component_type::body_tracker) ? nullptr : component_base::as_body_tracker();
    }
    void set_entity(const std::weak_ptr<interfaces::entity>& owner) override
    {
        ++bind_count;
        component_base::set_entity(owner);
    }

    int bind_count = 0;

private:
    bool own(interfaces::component_type kind) const { return m_honest && m_kind == kind; }

    interfaces::component_type m_kind;
    bool m_honest;
};

inline std::shared_ptr<fake_component> make_fake(int kind, bool honest = true)
{
    return std::make_shared<fake_component>(static_cast<interfaces::component_type>(kind), honest);
}

// A render target of another implementation, for tests that only pass
// targets around: it has no pass, so a list counts no pixels for it.
class foreign_target final : public interfaces::render_target {
public:
    std::string get_name() const override { return "foreign"; }
    void set_samples_count(std::int32_t) override {}
    std::int32_t get_samples_count() const override { return 1; }
    void set_extent(std::int32_t, std::int32_t) override {}
    std::int32_t get_width() const override { return 0; }
    std::int32_t get_height() const override { return 0; }
    void set_scale(float) override {}
    float get_scale() const override { return 1.0f; }
    void add_attachment(const std::shared_ptr<interfaces::image>&) override {}
    void remove_attachment(const std::shared_ptr<interfaces::image>&) override {}
    std::vector<std::shared_ptr<interfaces::image>> get_attachments() const override { return {4, nullptr}; }
    void request_read_pixel(std::int32_t, std::int32_t) override {}
};

inline std::shared_ptr<interfaces::render_target> opaque_target() { return std::make_shared<foreign_target>(); }

// A face slot at a fixed index, with no mesh of its own.
class indexed_face final : public interfaces::face {
public:
    explicit indexed_face(std::int32_t index) : m_index(index) {}
    std::string get_name() const override { return "face"; }
    std::int32_t get_index() const override { return m_index; }
    void set_index(std::int32_t index) override { m_index = index; }
    void set_face_mesh(const std::shared_ptr<interfaces::mesh>&) override {}
    std::shared_ptr<interfaces::mesh> get_face_mesh() const override { return nullptr; }

private:
    std::int32_t m_index;
};

} // namespace zvl::test
