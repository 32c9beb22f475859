#pragma once

#include "zvl/scene/internal/assets/images/image.hpp"

#include <zvl/interfaces/asset_types.hpp>
#include <zvl/interfaces/cubemap.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zvl {

class resource_context;

namespace assets {

// A cube texture whose KTX file goes to the render engine unread: the GPU
// back end's KTX loader makes the six faces. Render thread.
class cubemap final : public image, public interfaces::cubemap, public std::enable_shared_from_this<cubemap> {
public:
    // The context must outlive the cubemap.
    cubemap(std::string name, fxr_render_engine* engine, const resource_context& context);

    interfaces::image_type get_type() const override { return interfaces::image_type::cubemap; }
    std::shared_ptr<interfaces::cubemap> as_cubemap() override { return shared_from_this(); }
    std::shared_ptr<interfaces::image> as_image() override { return shared_from_this(); }

    void load_resource(const std::shared_ptr<interfaces::resource>& resource) override;
    void load(const std::string& path) override;

    // Hosts and scripts cannot change the filtering; the configuration
    // reader sets it for the loads that follow.
    void set_filtering(interfaces::texture_filtering_mode mode) { m_filtering = mode; }
    interfaces::texture_filtering_mode get_filtering() const { return m_filtering; }
    const std::string& get_file_name() const { return m_file_name; }

private:
    void upload(const std::vector<std::uint8_t>& bytes);

    const resource_context& m_resource_context;
    std::string m_file_name;
    interfaces::texture_filtering_mode m_filtering = interfaces::texture_filtering_mode::trilinear;
};

} // namespace assets
} // namespace zvl
