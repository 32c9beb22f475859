#pragma once

#include "zvl/scene/internal/assets/images/image.hpp"

#include <zvl/interfaces/texture.hpp>
#include <zvl/types/data_t.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zvl {

class resource_context;
struct texture_upload;

namespace fxr {
class device_hold;
}

namespace io {
struct texture_data;
using decode_admission = std::function<void(std::uint64_t pixel_bytes)>;
}

namespace assets {

// A file-backed image: PNG and JPEG files are decoded here, KTX containers
// go to the GPU back end unchanged. Every load hands one upload record to
// the render engine under the texture's handle. Effect file names resolve
// only inside the effect's folders and the resource folders. Render thread.
class texture final : public image, public interfaces::texture, public std::enable_shared_from_this<texture> {
public:
    // The render engine registers an empty texture of the name; no file is
    // read. The context must outlive the texture.
    texture(std::string name, fxr_render_engine* engine, const resource_context& context);

    interfaces::image_type get_type() const override { return interfaces::image_type::texture; }
    std::shared_ptr<interfaces::texture> as_texture() override { return shared_from_this(); }
    std::shared_ptr<interfaces::image> as_image() override { return shared_from_this(); }

    void load_resource(const std::shared_ptr<interfaces::resource>& resource) override;
    void load_by_fd(int fd) override;
    void load(const std::string& path) override;

    std::int32_t get_width() const override { return m_width; }
    std::int32_t get_height() const override { return m_height; }
    std::int32_t get_layers() const override { return m_layers; }
    void set_mips(bool mips) override { m_mips = mips; }
    bool has_mips() const override { return m_mips; }
    void set_tiling(bool tiling) override { m_tiling = tiling; }
    bool get_tiling() const override { return m_tiling; }
    void set_filtering(interfaces::texture_filtering_mode mode) override { m_filtering = mode; }
    interfaces::texture_filtering_mode get_filtering_mode() const override { return m_filtering; }
    std::string get_file_name() const override { return m_file_name; }

    // Pixels produced by the caller (meshes, glTF import, composers):
    // width x height of `format`, layers 1.
    void upload_pixels(data_t pixels, std::int32_t width, std::int32_t height, interfaces::pixel_format_type format);
    // A whole KTX container the caller keeps alive for the call (the engine
    // copies what it keeps); size and layers come from the container.
    void upload_container_view(const std::uint8_t* bytes, std::size_t size);

private:
    texture_upload make_upload() const;
    // Refuses a decode whose pixels would take the effect's images past
    // their budget, from the file's header.
    io::decode_admission admission();
    void send(const texture_upload& upload);
    void upload_placeholder();
    // `source_hold`: what the decoded pixels' resource holds in the budget.
    void upload_decoded(const io::texture_data& decoded, const fxr::device_hold* source_hold = nullptr);
    void upload_container(const std::vector<std::uint8_t>& bytes, bool mips);

    const resource_context& m_resource_context;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::int32_t m_layers = 0;
    std::string m_file_name;
    bool m_mips = false;
    bool m_tiling = false;
    interfaces::texture_filtering_mode m_filtering = interfaces::texture_filtering_mode::linear;
};

} // namespace assets
} // namespace zvl
