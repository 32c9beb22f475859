#pragma once

#include "zvl/scene/internal/assets/images/image.hpp"

#include <zvl/interfaces/weighted_lut.hpp>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace zvl {

class resource_context;

namespace io {
struct texture_data;
}

namespace assets {

// A colour lookup table of side N (2 to 64) read from an image whose N
// blue levels are N square tiles, blended with the identity by the weight
// and uploaded as an N x N x N RGBA texture on every change. Render
// thread; a rebuild from a resource still loading waits for it.
class weighted_lut final : public image,
                           public interfaces::weighted_lut,
                           public std::enable_shared_from_this<weighted_lut> {
public:
    // Uploads the identity table of side 2. The context must outlive the
    // table.
    weighted_lut(std::string name, fxr_render_engine* engine, const resource_context& context);

    interfaces::image_type get_type() const override { return interfaces::image_type::lut; }
    std::shared_ptr<interfaces::weighted_lut> as_weighted_lut() override { return shared_from_this(); }
    std::shared_ptr<interfaces::image> as_image() override { return shared_from_this(); }

    void load_resource(const std::shared_ptr<interfaces::resource>& resource) override;
    void set_weight(float weight) override;
    float get_weight() const override { return m_weight; }
    void load(const std::string& path) override;

    std::uint32_t get_side() const { return m_side; }

private:
    void rebuild();
    // False, with a warning, for a source that is no table.
    bool build_from(const io::texture_data& source);
    void upload();

    const resource_context& m_resource_context;
    // The last table uploaded, blue-major, then green, then red; a rebuild
    // without a source sends it again.
    std::vector<std::uint8_t> m_table;
    float m_weight = 1.f;
    std::string m_file_name;
    std::uint32_t m_side = 2;
    // While it lives, the source of every rebuild.
    std::weak_ptr<interfaces::resource> m_resource;
};

} // namespace assets
} // namespace zvl
