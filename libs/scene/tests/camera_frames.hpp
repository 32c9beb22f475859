/*
 * Builds camera images for tests out of byte vectors and can put one into a frame_data as an
 * event. Each plane is copied into its own heap array and handed to the image together with a
 * matching release function, so the caller's vectors may go away once the call returns. Row
 * strides come from the vector sizes or the picture width.
 */
#pragma once

#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/types/planar_image.hpp>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace zvl::test {

// Camera frames over copies of the given bytes.
struct camera_frames {
    static std::uint8_t* copy(const std::vector<std::uint8_t>& bytes)
    {
        auto* p = new std::uint8_t[bytes.size()];
        std::memcpy(p, bytes.data(), bytes.size());
        return p;
    }
    // Pairs with the new[] in copy, and is passed once per plane because each plane is a separate
    // array.
    static void drop(std::uint8_t* p) { delete[] p; }

    static full_image_t bpc8(std::uint32_t w, std::uint32_t h, pixel_buffer_format format,
                             const std::vector<std::uint8_t>& pixels,
                             camera_orientation orientation = camera_orientation::deg_0, bool mirrored = false)
    {
        // Needs a non-zero h. Padding counts toward the stride: 40 bytes over 2 rows give 20,
        // which for 3 RGBA pixels means 12 bytes of picture and 8 of padding.
        const auto stride = static_cast<std::int32_t>(pixels.size() / h);
        return full_image_t::create_bpc8(copy(pixels), stride, w, h, format, orientation, mirrored, drop);
    }
    static full_image_t nv12(std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& y,
                             const std::vector<std::uint8_t>& uv, color_std standard = color_std::bt601,
                             color_range range = color_range::full,
                             camera_orientation orientation = camera_orientation::deg_0, bool mirrored = false)
    {
        // The y bytes must be packed at w per row, while uv may be padded, since its stride is its
        // size divided by the number of chroma rows.
        return full_image_t::create_nv12(copy(y), static_cast<std::int32_t>(w), copy(uv),
                                         static_cast<std::int32_t>(uv.size() / chroma_height(h)), w, h, standard, range,
                                         orientation, mirrored, drop, drop);
    }
    static full_image_t i420(std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& y,
                             const std::vector<std::uint8_t>& u, const std::vector<std::uint8_t>& v,
                             color_std standard = color_std::bt601, color_range range = color_range::full)
    {
        const auto cw = static_cast<std::int32_t>(chroma_width(w));
        return full_image_t::create_i420(copy(y), static_cast<std::int32_t>(w), copy(u), cw, copy(v), cw, w, h,
                                         standard, range, camera_orientation::deg_0, false, drop, drop, drop);
    }
    static frame_data frame_of(full_image_t image)
    {
        frame_data frame;
        frame.add_event(make_event<full_image_t>(std::move(image)));
        return frame;
    }
};

} // namespace zvl::test
