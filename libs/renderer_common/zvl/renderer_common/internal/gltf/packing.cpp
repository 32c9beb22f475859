/*
 * Flattens a model's primitives into one vertex list and one index list, encoding their attributes
 * into compact bit fields. pack_mesh drives the work: it goes through the materials in order,
 * appends the matching primitives' vertices by way of the small pack functions, then moves the
 * late sub-geometries to the end and picks the index width. Morph offsets come last, because the
 * texture's height depends on the final vertex count. The base recorded while a primitive's
 * vertices are appended ties its morph offsets to those same vertices.
 */
#include "zvl/renderer_common/internal/gltf/packing.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace zvl::gltf {

namespace {

constexpr std::size_t k_max_16bit_vertices = 65536;
constexpr std::size_t k_texels_per_row = 64;
constexpr std::size_t k_texel_bytes = 8;
constexpr std::size_t k_row_bytes = k_texels_per_row * k_texel_bytes;
// A vertex takes two neighbouring texels, its position offset and then its normal offset, so 32
// vertices fill a row and no vertex is split across two rows.
constexpr std::size_t k_vertices_per_row = k_texels_per_row / 2;
constexpr std::size_t k_ktx_header_bytes = 64;

// Whether a material's sub-geometry is drawn after all others.
bool is_late(const material_record& m) { return m.alpha_mode == "alpha" || m.type == material_type::transmissive; }

// The 10-bit field of one component; values outside -1..1 wrap. Infinite
// and NaN components, which have no field value, give 0.
std::uint32_t snorm10(float c)
{
    // The half points away from zero and the later cast truncates: 1 gives 511.5 and so 0x1FF, -1
    // gives -511.5, then -511 and so 0x201. Past the range, 1.01 gives 516, which reads back as
    // -508.
    const double scaled = static_cast<double>(c) * 511.0 + (c > 0.f ? 0.5 : -0.5);
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2e18)
        return 0;
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(scaled)) & 0x3FFu;
}

std::uint8_t unorm8(float w)
{
    if (!(w > 0.f))
        return 0; // NaN as well
    return static_cast<std::uint8_t>(static_cast<int>(std::min(w, 1.f) * 255.f + 0.5f));
}

void put_u32(std::uint8_t* at, std::uint32_t v)
{
    std::memcpy(at, &v, 4); // the formats are little-endian, as is the host
}

void put_texel(std::uint8_t* at, const glm::vec3& v)
{
    const std::uint16_t h[4] = {float_to_half(v.x), float_to_half(v.y), float_to_half(v.z), 0};
    std::memcpy(at, h, sizeof h);
}

std::vector<std::uint8_t> morph_header(std::uint32_t rows, std::uint32_t layers)
{
    static constexpr std::uint8_t identifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31,
                                                    0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    // Thirteen 4-byte fields after the 12-byte identifier fill the 64-byte header exactly. The
    // width of 64 must stay equal to k_texels_per_row, from which pack_mesh derives its texel
    // offsets.
    const std::uint32_t fields[] = {0x04030201, 0x140B, 2, 0x1908, 0x881A, 0x1908, 64, rows, 0, layers, 1, 1, 0};
    // Zero-filled, so texels that pack_mesh does not write, such as the tail of the last row, hold
    // no offset.
    std::vector<std::uint8_t> out(k_ktx_header_bytes + 4 + std::size_t{rows} * k_row_bytes * layers, 0);
    std::memcpy(out.data(), identifier, sizeof identifier);
    for (std::size_t i = 0; i < std::size(fields); ++i)
        put_u32(out.data() + 12 + 4 * i, fields[i]);
    // One layer's size: the reader takes every layer that follows.
    put_u32(out.data() + k_ktx_header_bytes, static_cast<std::uint32_t>(std::size_t{rows} * k_row_bytes));
    return out;
}

struct primitive_ref {
    const mesh_data* mesh;
    const sub_geometry_data* geometry;
    std::size_t base; // first vertex in the packed list
};

} // namespace

std::uint16_t float_to_half(float value)
{
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const std::uint16_t sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
    const std::uint32_t magnitude = bits & 0x7FFFFFFFu;
    if (magnitude > 0x7F800000u)
        return sign | 0x7E00u; // NaN
    if (magnitude >= 0x477FF000u)
        return sign | 0x7C00u; // rounds beyond 65504, or infinity
    if (magnitude < 0x38800000u) {
        // Subnormal half (or zero): the value in units of 2^-24, rounded to
        // nearest even.
        if (magnitude < 0x33000000u)
            return sign; // below half of the smallest subnormal
        const std::uint32_t mantissa = (magnitude & 0x007FFFFFu) | 0x00800000u;
        // The lowest exponent that gets here, 102, gives a shift of 24 and the highest, 112, a
        // shift of 14. For 2^-24 the exponent is 103, so the mantissa 0x800000 is shifted by 23
        // and gives 1, the smallest subnormal.
        const int shift = 126 - static_cast<int>(magnitude >> 23); // 14 .. 24 for these exponents
        const std::uint32_t shifted = mantissa >> shift;
        const std::uint32_t rest = mantissa & ((1u << shift) - 1u);
        const std::uint32_t halfway = 1u << (shift - 1);
        std::uint32_t result = shifted;
        // Rounding up from 0x3FF gives 0x400, which is the encoding of the smallest normal half,
        // so the carry needs no special case.
        if (rest > halfway || (rest == halfway && (shifted & 1u) != 0))
            ++result;
        return sign | static_cast<std::uint16_t>(result);
    }
    // Normal: rebias the exponent and round the 13 dropped bits to even; a
    // carry into the exponent is the correct result.
    std::uint32_t half = ((magnitude - 0x38000000u) >> 13);
    const std::uint32_t rest = magnitude & 0x1FFFu;
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u) != 0))
        ++half;
    return sign | static_cast<std::uint16_t>(half);
}

std::uint32_t pack_normal(const glm::vec3& n) { return snorm10(n.x) | (snorm10(n.y) << 10) | (snorm10(n.z) << 20); }

std::uint32_t pack_tangent(const glm::vec4& t)
{
    // A NaN w fails the comparison and counts as negative. pack_normal leaves bits 30 and 31
    // clear, so the two parts can simply be joined.
    const std::uint32_t handedness = t.w > 0.f ? 0x40000000u : 0xC0000000u;
    return pack_normal(glm::vec3(t)) | handedness;
}

std::uint16_t pack_tex_coord(float c)
{
    // Without this case 1 would wrap to 0, and a texture's far edge would jump to the near one.
    // Other whole numbers, such as 2, do give 0.
    if (c == 1.f)
        return 65535;
    // -0.25 gives 0.75 and so 49151. A tiny negative c can round to a fraction of exactly 1, which
    // still fits as 65535.
    const float fraction = c - std::floor(c);
    if (!(fraction >= 0.f))
        return 0; // NaN and infinity
    return static_cast<std::uint16_t>(static_cast<int>(fraction * 65535.f + 0.5f));
}

std::array<std::uint8_t, 4> pack_weights(const glm::vec4& w)
{
    std::array<std::uint8_t, 4> out{0, unorm8(w.y), unorm8(w.z), unorm8(w.w)};
    // The first weight is not read: (0.5, 0.25, 0.25, 0) gives 64 and 64 for the middle two and
    // 127 here, where rounding 0.5 by itself would give 128 and a sum of 256.
    out[0] = static_cast<std::uint8_t>(255 - out[1] - out[2] - out[3]);
    return out;
}

packed_mesh pack_mesh(const std::vector<mesh_data>& meshes, const std::vector<joint>& joints,
                      const std::vector<skin>& skins, const std::vector<material_record>& materials)
{
    packed_mesh packed;
    packed.joint_count = static_cast<std::uint32_t>(joints.size());
    packed.sub_geometry_names.reserve(materials.size());
    for (const material_record& m : materials)
        packed.sub_geometry_names.push_back(m.name);
    if (materials.empty())
        return packed;

    // Node index -> first joint of that node.
    std::unordered_map<std::int32_t, std::uint8_t> joint_numbers;
    // try_emplace keeps the entry already there, so a node listed twice keeps its lower joint
    // number. The node of each joint is dereferenced and must be set.
    for (std::size_t j = 0; j < joints.size(); ++j)
        joint_numbers.try_emplace(joints[j].node->index, static_cast<std::uint8_t>(j));
    const auto joint_byte = [&](const skin& sk, std::uint16_t j) -> std::uint8_t {
        if (joints.empty() || j >= sk.joints.size() || !sk.joints[j])
            return 0; // no such joint in the skin: the first bone, never one past the list
        const auto found = joint_numbers.find(sk.joints[j]->index);
        return found != joint_numbers.end() ? found->second : static_cast<std::uint8_t>(joints.size());
    };

    std::vector<std::uint32_t> indices;
    std::vector<primitive_ref> order;
    std::size_t morph_layers = 0;
    // One pass over the primitives per material groups the indices by material. A primitive whose
    // material is negative or past the list matches no pass and is left out.
    for (std::size_t n = 0; n < materials.size(); ++n) {
        const auto first = static_cast<std::uint32_t>(indices.size());
        for (const mesh_data& mesh : meshes) {
            for (const sub_geometry_data& g : mesh.sub_geometries) {
                if (g.material < 0 || static_cast<std::size_t>(g.material) != n)
                    continue;
                morph_layers = std::max(morph_layers, g.morph_targets.size());
                const std::size_t base = packed.vertices.size();
                // A negative skin becomes a huge index in the cast, so at throws for it too.
                const skin& sk = skins.at(static_cast<std::size_t>(mesh.skin));
                for (std::size_t v = 0; v < g.positions.size(); ++v) {
                    packed_vertex out{};
                    std::memcpy(out.position, &g.positions[v], sizeof out.position);
                    out.normal = pack_normal(g.normals.at(v));
                    out.tangent = pack_tangent(g.tangents.at(v));
                    const glm::vec2& uv = g.tex_coords.at(v);
                    out.uv[0] = pack_tex_coord(uv.x);
                    out.uv[1] = pack_tex_coord(uv.y);
                    const joint_set& js = g.joints.at(v);
                    for (int k = 0; k < 4; ++k)
                        out.joints[k] = joint_byte(sk, js[k]);
                    const auto weights = pack_weights(g.weights.at(v));
                    std::memcpy(out.weights, weights.data(), 4);
                    packed.vertices.push_back(out);
                }
                for (std::uint32_t index : g.indices)
                    indices.push_back(static_cast<std::uint32_t>(index + base));
                order.push_back({&mesh, &g, base});
            }
        }
        // Pushed even when the material has no primitives, so that entry n pairs with name n in
        // the swaps below. The stored material number stays with the entry when it moves.
        packed.sub_geometries.push_back(
            {first, static_cast<std::uint32_t>(indices.size()) - first, static_cast<std::uint32_t>(n)});
    }

    // Late materials after the others; the others keep their order.
    std::size_t a = 0;
    while (a < materials.size() && !is_late(materials[a]))
        ++a;
    // Entries before a are not late; those from a up to b are. Late, plain, late, plain ends in
    // the order 1, 3, 2, 0, so late ones can change places. The materials themselves are not
    // swapped, but position b is untouched until the loop reaches it, so materials[b] still
    // describes the entry there.
    for (std::size_t b = a + 1; b < materials.size(); ++b) {
        if (is_late(materials[b]))
            continue;
        std::swap(packed.sub_geometry_names[a], packed.sub_geometry_names[b]);
        std::swap(packed.sub_geometries[a], packed.sub_geometries[b]);
        ++a;
    }

    // 65536 vertices still fit, as the highest index is then 65535. Just one of the two index
    // lists is filled.
    if (packed.vertices.size() <= k_max_16bit_vertices)
        packed.indices16.assign(indices.begin(), indices.end()); // every value fits
    else
        packed.indices32 = std::move(indices);

    if (morph_layers > 0) {
        // Rounded up: 33 vertices need 2 rows.
        const std::size_t rows = (packed.vertices.size() + k_vertices_per_row - 1) / k_vertices_per_row;
        packed.morph_texture = morph_header(static_cast<std::uint32_t>(rows), static_cast<std::uint32_t>(morph_layers));
        const std::size_t layer_bytes = rows * k_row_bytes;
        for (std::size_t t = 0; t < morph_layers; ++t) {
            std::uint8_t* layer = packed.morph_texture.data() + k_ktx_header_bytes + 4 + t * layer_bytes;
            for (const primitive_ref& p : order) {
                if (p.geometry->morph_targets.size() <= t)
                    continue; // stays zero
                const morph_target_data& target = p.geometry->morph_targets[t];
                // Two texels for every vertex of the primitive, whatever the
                // target's lists hold; missing offsets are zero.
                for (std::size_t v = 0; v < p.geometry->positions.size(); ++v) {
                    // 16 bytes per vertex: vertex 33 starts at byte 528, the third texel of the
                    // second row.
                    std::uint8_t* texel = layer + (p.base + v) * 2 * k_texel_bytes;
                    put_texel(texel, v < target.positions.size() ? target.positions[v] : glm::vec3(0.f));
                    put_texel(texel + k_texel_bytes, v < target.normals.size() ? target.normals[v] : glm::vec3(0.f));
                }
            }
        }
        packed.morph_rows = static_cast<std::uint32_t>(rows);
        packed.morph_target_count = static_cast<std::uint32_t>(morph_layers);
    }
    return packed;
}

} // namespace zvl::gltf
