/*
 * Turns glTF accessors into vectors of floats, glm values, joint sets or indices, checking byte
 * ranges before it reads. Work runs in two stages: make_accessor_view resolves an accessor to raw
 * pointers and remaining sizes and decodes its sparse indices, then read walks those bytes,
 * turning each stored component into a `component` that element_traits writes into the target
 * element. The view points into the model, so the model must outlive it unchanged. Results are
 * appended to the caller's vector. Bad ranges throw std::out_of_range, while an unknown component
 * type reads as an accessor with no elements.
 */
#include "zvl/renderer_common/internal/gltf/accessor.hpp"

#include "zvl/renderer_common/internal/gltf/limits.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

namespace zvl::gltf {

namespace {

// The componentType codes of glTF. Its 2.0 core list has neither the signed 32-bit integer nor the
// double; both are decoded here all the same.
constexpr int component_byte = 5120;
constexpr int component_unsigned_byte = 5121;
constexpr int component_short = 5122;
constexpr int component_unsigned_short = 5123;
constexpr int component_int = 5124;
constexpr int component_unsigned_int = 5125;
constexpr int component_float = 5126;
constexpr int component_double = 5130;

// Bytes per component, with 0 meaning an unknown code. Callers must rule out 0 before going on,
// because layout_for and the sparse index check divide by this size.
std::size_t component_size(int component_type)
{
    switch (component_type) {
    case component_byte:
    case component_unsigned_byte:
        return 1;
    case component_short:
    case component_unsigned_short:
        return 2;
    case component_int:
    case component_unsigned_int:
    case component_float:
        return 4;
    case component_double:
        return 8;
    default:
        return 0;
    }
}

// Components per element by accessor type; 0 for a type outside the list.
std::size_t type_components(int type)
{
    switch (type) {
    case TINYGLTF_TYPE_SCALAR:
        return 1;
    case TINYGLTF_TYPE_VEC2:
        return 2;
    case TINYGLTF_TYPE_VEC3:
        return 3;
    case TINYGLTF_TYPE_VEC4:
    case TINYGLTF_TYPE_MAT2:
        return 4;
    case TINYGLTF_TYPE_MAT3:
        return 9;
    case TINYGLTF_TYPE_MAT4:
        return 16;
    default:
        return 0;
    }
}

// Throws the type that the model vectors' at() throws too, so a bad index and a bad byte range
// reach the caller as the same exception.
[[noreturn]] void out_of_range(const char* what) { throw std::out_of_range(what); }

// Copies through memcpy because file offsets may leave p unaligned for T; dereferencing a cast
// pointer would then be undefined. The bytes are taken in the host's order.
template <class T>
T load(const std::uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// One component: its numeric value, and its value as an integer (floats
// truncated toward zero; `integral` false when that integer would not fit
// 32 bits or the float is not finite).
struct component {
    double real = 0.0;
    std::int64_t integer = 0;
    bool integral = true;
};

// Fills both forms of the value, and the element type picks one: float elements take `real`, joint
// and index elements take `integer`. Normalisation therefore changes `real` only, and only for
// 8-bit and 16-bit components.
component decode(int component_type, const std::uint8_t* p, bool normalized)
{
    component c;
    switch (component_type) {
    case component_byte: {
        const auto v = load<std::int8_t>(p);
        c.integer = v;
        // The signed range has one more value below zero than above: -128 / 127 is about -1.008,
        // so it is clamped to -1.
        c.real = normalized ? std::max(v / 127.0, -1.0) : v;
        break;
    }
    case component_unsigned_byte: {
        const auto v = load<std::uint8_t>(p);
        c.integer = v;
        c.real = normalized ? v / 255.0 : v;
        break;
    }
    case component_short: {
        const auto v = load<std::int16_t>(p);
        c.integer = v;
        c.real = normalized ? std::max(v / 32767.0, -1.0) : v;
        break;
    }
    case component_unsigned_short: {
        const auto v = load<std::uint16_t>(p);
        c.integer = v;
        c.real = normalized ? v / 65535.0 : v;
        break;
    }
    case component_int:
        // A double holds each 32-bit integer exactly, so `real` loses nothing here; `normalized`
        // has no effect on 32-bit components.
        c.integer = load<std::int32_t>(p);
        c.real = static_cast<double>(c.integer);
        break;
    case component_unsigned_int:
        c.integer = load<std::uint32_t>(p);
        c.real = static_cast<double>(c.integer);
        break;
    case component_float:
    case component_double: {
        const double v = component_type == component_float ? load<float>(p) : load<double>(p);
        c.real = v;
        // The range is tested after truncation and before the cast, since casting a NaN or an
        // oversized double to an integer is undefined. 3.7 gives 3 and -0.5 gives 0, while 3e9
        // clears `integral` even though it would fit an unsigned 32-bit integer.
        const double t = std::trunc(v);
        c.integral = std::isfinite(t) && t >= -2147483648.0 && t <= 2147483647.0;
        c.integer = c.integral ? static_cast<std::int64_t>(t) : 0;
        break;
    }
    default:
        break;
    }
    return c;
}

// Tells read_element how many components E holds and how to store the i-th. The primary template
// has no definition, so reading into a type without a specialisation fails to compile.
template <class E>
struct element_traits;

template <>
struct element_traits<float> {
    static constexpr std::size_t components = 1;
    static void set(float& e, std::size_t, const component& c) { e = static_cast<float>(c.real); }
};

template <glm::length_t N>
struct element_traits<glm::vec<N, float, glm::defaultp>> {
    static constexpr std::size_t components = N;
    static void set(glm::vec<N, float, glm::defaultp>& e, std::size_t i, const component& c)
    {
        e[static_cast<glm::length_t>(i)] = static_cast<float>(c.real);
    }
};

template <>
struct element_traits<glm::mat4> {
    static constexpr std::size_t components = 16;
    static void set(glm::mat4& e, std::size_t i, const component& c)
    {
        // Components arrive column by column, and glm's first subscript is the column: component
        // 13 goes to column 3, row 1.
        e[static_cast<glm::length_t>(i / 4)][static_cast<glm::length_t>(i % 4)] = static_cast<float>(c.real);
    }
};

template <>
struct element_traits<joint_set> {
    static constexpr std::size_t components = 4;
    // The low 16 bits; a float that is no 32-bit integer gives 0xFFFF, which
    // no skin has as a joint number.
    static void set(joint_set& e, std::size_t i, const component& c)
    {
        // The step through an unsigned 64-bit value makes negative numbers wrap in a defined way:
        // -1 becomes 0xFFFF and 70000 becomes 4464.
        e[static_cast<glm::length_t>(i)] =
            c.integral ? static_cast<std::uint16_t>(static_cast<std::uint64_t>(c.integer)) : std::uint16_t{0xFFFF};
    }
};

template <>
struct element_traits<std::uint32_t> {
    static constexpr std::size_t components = 1;
    // The low 32 bits; a float that is no 32-bit integer gives 0xFFFFFFFF,
    // which is past every vertex count.
    static void set(std::uint32_t& e, std::size_t, const component& c)
    {
        e = c.integral ? static_cast<std::uint32_t>(static_cast<std::uint64_t>(c.integer)) : 0xFFFFFFFFu;
    }
};

// The checked location of a buffer view's bytes from `offset` on.
struct located {
    const tinygltf::BufferView* view = nullptr;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// The index casts turn -1 into a huge number, which at() rejects by throwing. An offset equal to
// the view's length passes with size 0, and check_range then refuses the read unless the count is
// 0.
located locate(const tinygltf::Model& model, int view_index, std::size_t offset)
{
    const auto& view = model.bufferViews.at(static_cast<std::size_t>(view_index));
    const auto& buffer = model.buffers.at(static_cast<std::size_t>(view.buffer));
    const std::size_t buffer_size = buffer.data.size();
    // Compares against the remaining space rather than adding offset and length, whose sum could
    // wrap round. In a buffer of 100 bytes, a view at 40 may be 60 bytes long but not 61.
    if (view.byteOffset > buffer_size || view.byteLength > buffer_size - view.byteOffset)
        out_of_range("buffer view reaches past its buffer.");
    if (offset > view.byteLength)
        out_of_range("accessor starts past its buffer view.");
    return {&view, buffer.data.data() + view.byteOffset + offset, view.byteLength - offset};
}

// Element layout of an accessor over one buffer view.
struct layout {
    int component_type = 0;
    std::size_t component_bytes = 0;
    std::size_t components = 0; // components of one stored element
    std::size_t stride = 0;
    bool normalized = false;
};

// The component type must already be known to have a size. An accessor type outside the list is
// accepted only when the view states a stride; the element is then taken to have as many
// components as the target type. Otherwise elements are packed without gaps.
layout layout_for(const tinygltf::Accessor& accessor, const tinygltf::BufferView* view, std::size_t element_components,
                  normalization n)
{
    layout l;
    l.component_type = accessor.componentType;
    l.component_bytes = component_size(accessor.componentType);
    const std::size_t type_count = type_components(accessor.type);
    l.components = type_count != 0 ? type_count : element_components;
    l.normalized = n == normalization::honour && accessor.normalized;
    if (view != nullptr && view->byteStride != 0) {
        if (view->byteStride % l.component_bytes != 0)
            out_of_range("buffer view stride is not a multiple of the component size.");
        l.stride = view->byteStride;
    } else {
        if (type_count == 0)
            out_of_range("accessor type has no element size.");
        l.stride = l.component_bytes * type_count;
    }
    return l;
}

// Checks that `count` elements fit the readable bytes.
void check_range(const layout& l, std::size_t count, std::size_t available)
{
    if (count == 0)
        return;
    // The last element needs only its own bytes, not a whole stride. With 12-byte elements, a
    // stride of 16 and 60 bytes available, (60 - 12) / 16 = 3, so four elements fit and a fifth
    // throws. Dividing avoids the overflow that count * stride could have.
    const std::size_t element_bytes = l.component_bytes * l.components;
    if (element_bytes > available || (count - 1) > (available - element_bytes) / l.stride)
        out_of_range("accessor reaches past its buffer view.");
}

template <class E>
E read_element(const std::uint8_t* p, const layout& l)
{
    using traits = element_traits<E>;
    E e{};
    // glm can be configured to make a default matrix the identity, so zero is set explicitly;
    // components the file does not supply must stay 0.
    if constexpr (std::is_same_v<E, glm::mat4>)
        e = glm::mat4(0.f);
    // Stored and target widths may differ: a three-component element read into a vec4 leaves w at
    // 0, and a fourth component read into a vec3 is dropped.
    const std::size_t n = std::min(l.components, traits::components);
    for (std::size_t i = 0; i < n; ++i)
        traits::set(e, i, decode(l.component_type, p + i * l.component_bytes, l.normalized));
    return e;
}

// No bytes back such an accessor, so its count is limited by nothing else and could demand a huge
// allocation. Dividing the limit keeps the comparison free of overflow.
template <class E>
void check_synthetic(std::size_t count)
{
    if (count > limits::synthetic_components / element_traits<E>::components)
        throw std::length_error("accessor without data is too large.");
}

// Checks all elements of the accessor and appends the first `limit`.
template <class E>
void read_dense(const tinygltf::Accessor& accessor, const tinygltf::BufferView* view, const std::uint8_t* data,
                std::size_t available, std::vector<E>& out, normalization n, std::size_t limit)
{
    const std::size_t count = accessor.count;
    const std::size_t kept = std::min(count, limit);
    // Without data the elements are all zero. The default layout has 0 components, so read_element
    // never touches the null pointer. The full count is held to the limit even when only a prefix
    // is kept.
    if (data == nullptr) {
        check_synthetic<E>(count);
        out.resize(out.size() + kept, read_element<E>(nullptr, layout{}));
        return;
    }
    const layout l = layout_for(accessor, view, element_traits<E>::components, n);
    check_range(l, count, available);
    out.reserve(out.size() + kept);
    for (std::size_t k = 0; k < kept; ++k)
        out.push_back(read_element<E>(data + k * l.stride, l));
}

template <class E>
void read(const accessor_view& view, std::vector<E>& out, normalization n = normalization::raw,
          std::size_t limit = std::numeric_limits<std::size_t>::max())
{
    const auto& accessor = *view.accessor;
    // Nothing is appended, in step with element_count's 0. Everything below relies on a component
    // size other than 0.
    if (component_size(accessor.componentType) == 0)
        return;
    // Both conditions matter: a sparse accessor with no substitutions has an empty index list too,
    // but its `data` points at the substitute values, so its elements must come from the base
    // instead.
    if (view.sparse_indices.empty() && !accessor.sparse.isSparse) {
        read_dense(accessor, view.buffer_view, view.data, view.data_size, out, n, limit);
        return;
    }
    // The vector may already hold elements of earlier reads, so sparse indices count from here.
    // The base goes in first and is then overwritten; if a later check throws, the base elements
    // remain in `out`.
    const std::size_t first = out.size();
    read_dense(accessor, view.base_view, view.base_data, view.base_size, out, n, limit);
    const layout l = layout_for(accessor, view.buffer_view, element_traits<E>::components, n);
    check_range(l, view.sparse_indices.size(), view.data_size);
    for (std::size_t k = 0; k < view.sparse_indices.size(); ++k) {
        const std::int32_t index = view.sparse_indices[k];
        if (index < 0 || static_cast<std::size_t>(index) >= accessor.count)
            out_of_range("sparse index outside the accessor.");
        // An index past the kept prefix is valid but has nowhere to go. With 10 elements already
        // present and a limit of 4, index 2 replaces out[12] and index 6 is skipped. Of two
        // entries with the same index, the later wins.
        if (first + static_cast<std::size_t>(index) < out.size())
            out[first + static_cast<std::size_t>(index)] = read_element<E>(view.data + k * l.stride, l);
    }
}

} // namespace

// Gives the count the file declares, without checking that the bytes for it exist. A bad index
// yields 0 here, whereas make_accessor_view throws.
std::size_t element_count(const tinygltf::Model& model, int accessor_index)
{
    if (accessor_index < 0 || static_cast<std::size_t>(accessor_index) >= model.accessors.size())
        return 0;
    const tinygltf::Accessor& accessor = model.accessors[static_cast<std::size_t>(accessor_index)];
    return component_size(accessor.componentType) == 0 ? 0 : accessor.count;
}

accessor_view make_accessor_view(const tinygltf::Model& model, int accessor_index)
{
    accessor_view view;
    const auto& accessor = model.accessors.at(static_cast<std::size_t>(accessor_index));
    view.accessor = &accessor;
    // Stays empty when the accessor names no buffer view; its null data is what makes read_dense
    // produce zeros.
    located own;
    if (accessor.bufferView != -1)
        own = locate(model, accessor.bufferView, accessor.byteOffset);
    if (!accessor.sparse.isSparse) {
        view.buffer_view = own.view;
        view.data = own.data;
        view.data_size = own.size;
        return view;
    }

    const auto& sparse = accessor.sparse;
    if (sparse.count < 0 || static_cast<std::size_t>(sparse.count) > accessor.count)
        out_of_range("sparse count outside the accessor.");
    // Tested while still signed, before the casts below turn a negative offset into a huge one.
    if (sparse.indices.byteOffset < 0 || sparse.values.byteOffset < 0)
        out_of_range("negative sparse offset.");
    const std::size_t count = static_cast<std::size_t>(sparse.count);

    const located indices =
        locate(model, sparse.indices.bufferView, static_cast<std::size_t>(sparse.indices.byteOffset));
    const std::size_t index_bytes = component_size(sparse.indices.componentType);
    view.sparse_indices.assign(count, 0);
    if (index_bytes != 0) {
        // Indices are read as tightly packed, without regard to the view's stride: 10 bytes hold
        // five 16-bit indices, and a count of 6 throws.
        if (count > indices.size / index_bytes)
            out_of_range("sparse indices reach past their buffer view.");
        for (std::size_t k = 0; k < count; ++k) {
            const component c = decode(sparse.indices.componentType, indices.data + k * index_bytes, false);
            // An index that is no 32-bit integer can name no element.
            view.sparse_indices[k] = c.integral && c.integer >= std::numeric_limits<std::int32_t>::min() &&
                                             c.integer <= std::numeric_limits<std::int32_t>::max()
                                         ? static_cast<std::int32_t>(c.integer)
                                         : -1;
        }
    }

    const located values = locate(model, sparse.values.bufferView, static_cast<std::size_t>(sparse.values.byteOffset));
    // In a sparse view the main fields describe the substitute values and the base fields the
    // accessor's own bytes, each with its own stride. read depends on this split.
    view.buffer_view = values.view;
    view.data = values.data;
    view.data_size = values.size;
    view.base_view = own.view;
    view.base_data = own.data;
    view.base_size = own.size;
    return view;
}

// Overloads without a normalization parameter read raw values, even if the accessor is marked
// normalised: a byte of 255 arrives as 255, not 1.
void read_accessor(const accessor_view& view, std::vector<float>& out) { read(view, out); }
void read_accessor(const accessor_view& view, std::vector<glm::vec2>& out, normalization n) { read(view, out, n); }
void read_accessor(const accessor_view& view, std::vector<glm::vec3>& out) { read(view, out); }
void read_accessor(const accessor_view& view, std::vector<glm::vec4>& out, normalization n) { read(view, out, n); }
void read_accessor(const accessor_view& view, std::vector<glm::mat4>& out) { read(view, out); }
void read_accessor(const accessor_view& view, std::vector<joint_set>& out) { read(view, out); }
void read_accessor(const accessor_view& view, std::vector<std::uint32_t>& out) { read(view, out); }
// The prefix overloads shorten what is kept, not what is checked: an accessor whose later elements
// or sparse indices are out of range still throws.
void read_accessor_prefix(const accessor_view& view, std::size_t limit, std::vector<glm::vec2>& out, normalization n)
{
    read(view, out, n, limit);
}
void read_accessor_prefix(const accessor_view& view, std::size_t limit, std::vector<glm::vec3>& out)
{
    read(view, out, normalization::raw, limit);
}
void read_accessor_prefix(const accessor_view& view, std::size_t limit, std::vector<glm::vec4>& out, normalization n)
{
    read(view, out, n, limit);
}
void read_accessor_prefix(const accessor_view& view, std::size_t limit, std::vector<glm::mat4>& out)
{
    read(view, out, normalization::raw, limit);
}
void read_accessor_prefix(const accessor_view& view, std::size_t limit, std::vector<joint_set>& out)
{
    read(view, out, normalization::raw, limit);
}

} // namespace zvl::gltf
