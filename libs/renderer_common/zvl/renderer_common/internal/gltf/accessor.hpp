#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <tiny_gltf.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zvl::gltf {

// Where the elements of one accessor of a parsed model lie. Borrows the
// model: valid while the model lives unchanged. Every byte range below has
// been checked against its buffer when the view was made.
struct accessor_view {
    const tinygltf::Accessor* accessor = nullptr;
    // The accessor's buffer view (dense) or the sparse values' buffer view.
    const tinygltf::BufferView* buffer_view = nullptr;
    // Element 0 (dense; null without a buffer view) or sparse value 0.
    const std::uint8_t* data = nullptr;
    // Per sparse value, the element it replaces; empty for a dense accessor.
    std::vector<std::int32_t> sparse_indices;

    // Readable bytes from data on (to the end of its buffer view).
    std::size_t data_size = 0;
    // Base elements of a sparse accessor that names a buffer view.
    const tinygltf::BufferView* base_view = nullptr;
    const std::uint8_t* base_data = nullptr;
    std::size_t base_size = 0;
};

// Four joint numbers of one vertex.
using joint_set = glm::u16vec4;

// Whether the accessor's normalized flag turns integer components into
// 0..1 (unsigned) or -1..1 (signed) values, as glTF defines it. Only texture
// coordinates and skin weights honour it; everything else reads raw values.
enum class normalization { raw, honour };

// Throws std::out_of_range for an accessor, buffer view or buffer index
// outside its list (-1 included, except the accessor's own absent buffer
// view) and for byte ranges that reach past their buffer view or buffer.
accessor_view make_accessor_view(const tinygltf::Model& model, int accessor_index);

// The elements read_accessor appends for the accessor when it succeeds: its
// count, or 0 for an unsupported component type or an index outside the
// list (whose read throws). Reads no data.
std::size_t element_count(const tinygltf::Model& model, int accessor_index);

// Appends one element per accessor element; what out held stays in front.
// Components the accessor lacks are 0. An unsupported component type appends
// nothing. Throws std::out_of_range for a bad stride, data past the view's
// end or a sparse index outside the accessor, std::length_error when an
// accessor without data claims more elements than the import allows.
void read_accessor(const accessor_view& view, std::vector<float>& out);
void read_accessor(const accessor_view& view, std::vector<glm::vec2>& out, normalization n = normalization::raw);
void read_accessor(const accessor_view& view, std::vector<glm::vec3>& out);
void read_accessor(const accessor_view& view, std::vector<glm::vec4>& out, normalization n = normalization::raw);
void read_accessor(const accessor_view& view, std::vector<glm::mat4>& out);
void read_accessor(const accessor_view& view, std::vector<joint_set>& out);
void read_accessor(const accessor_view& view, std::vector<std::uint32_t>& out);
// The same for the accessor's first `limit` elements (all of them when it
// has fewer); the whole accessor is checked as the full read checks it.
void read_accessor_prefix(const accessor_view& view, std::size_t limit, std::vector<glm::vec2>& out,
                          normalization n = normalization::raw);
void read_accessor_prefix(const accessor_view& view, std::size_t limit, std::vector<glm::vec3>& out);
void read_accessor_prefix(const accessor_view& view, std::size_t limit, std::vector<glm::vec4>& out,
                          normalization n = normalization::raw);
void read_accessor_prefix(const accessor_view& view, std::size_t limit, std::vector<glm::mat4>& out);
void read_accessor_prefix(const accessor_view& view, std::size_t limit, std::vector<joint_set>& out);

} // namespace zvl::gltf
