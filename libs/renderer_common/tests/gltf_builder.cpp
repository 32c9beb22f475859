/*
 * Produces binary fixtures for the import tests: 16-bit PNG files, and GLB models of one quad held
 * either as plain accessors or as Draco streams. The PNG path assembles scanlines, a zlib stream
 * and checksummed chunks by hand. Both quad paths draw on the same constant positions, texture
 * coordinates and indices, so a decoded model can be compared with the plain one. Draco streams
 * come from one encoder helper, may have their declared counts rewritten, and are then laid out in
 * a GLB through model_builder.
 */
#include "gltf_builder.hpp"

#include <draco/compression/encode.h>
#include <draco/mesh/mesh.h>

namespace zvl::gltf::test {

namespace {

std::uint32_t crc32(const unsigned char* p, std::size_t n, std::uint32_t crc = 0)
{
    // Inverting here and again on return lets a caller pass an earlier result as `crc` to continue
    // over more bytes, since the first inversion undoes the last.
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void put32(std::vector<unsigned char>& out, std::uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(static_cast<unsigned char>(v >> s));
}

// The length field counts the data alone, while the CRC covers the four type bytes and the data,
// so both are gathered in `body` first. `type` must have at least four characters.
void chunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& data)
{
    put32(out, static_cast<std::uint32_t>(data.size()));
    std::vector<unsigned char> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put32(out, crc32(body.data(), body.size()));
}

} // namespace

// `samples` must hold w * h * comp values, row by row with channels interleaved; `comp` is 1 to 4.
std::vector<unsigned char> png16(int w, int h, int comp, const std::vector<std::uint16_t>& samples)
{
    // Indexed by channel count, so entry 0 is only filler; comp 2 gives 4 (grey with alpha) and
    // comp 4 gives 6 (RGBA).
    static const unsigned char colour_types[] = {0, 0, 4, 2, 6};
    std::vector<unsigned char> raw;
    for (int y = 0; y < h; ++y) {
        // Each scanline starts with its filter type; 0 means the samples follow unfiltered.
        raw.push_back(0);
        for (int i = 0; i < w * comp; ++i) {
            const std::uint16_t v = samples[static_cast<std::size_t>(y * w * comp + i)];
            raw.push_back(static_cast<unsigned char>(v >> 8));
            raw.push_back(static_cast<unsigned char>(v));
        }
    }
    std::vector<unsigned char> z{0x78, 0x01};
    std::size_t pos = 0;
    // A stored block's length has 16 bits, so larger data is split and only the last block carries
    // the final flag. Testing at the end still writes one final block when there are no bytes.
    do {
        const std::size_t n = std::min<std::size_t>(raw.size() - pos, 65535);
        z.push_back(pos + n == raw.size() ? 1 : 0);
        // The length and its complement are little-endian, unlike the rest of the PNG: n = 5 gives
        // 05 00 FA FF.
        z.push_back(static_cast<unsigned char>(n));
        z.push_back(static_cast<unsigned char>(n >> 8));
        z.push_back(static_cast<unsigned char>(~n));
        z.push_back(static_cast<unsigned char>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(pos),
                 raw.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
    } while (pos < raw.size());
    // Adler-32 runs over the uncompressed scanlines, filter bytes included, not over the block
    // headers, and is stored big-endian.
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, (b << 16) | a);

    std::vector<unsigned char> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<unsigned char> ihdr;
    put32(ihdr, static_cast<std::uint32_t>(w));
    put32(ihdr, static_cast<std::uint32_t>(h));
    ihdr.push_back(16);
    ihdr.push_back(colour_types[comp]);
    ihdr.push_back(0);
    ihdr.push_back(0);
    ihdr.push_back(0);
    chunk(out, "IHDR", ihdr);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
    return out;
}

// A quad encoded with Draco next to the same quad stored plainly.
namespace {

// Four corners in order around the unit square; the two triangles share the diagonal from corner 0
// to corner 2.
const std::vector<float> quad_positions{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
const std::vector<float> quad_uv{0, 0, 1, 0, 1, 1, 0, 1};
const std::vector<std::uint16_t> quad_indices{0, 1, 2, 0, 2, 3};

// `uv_size` is the bytes of one component, not of the whole array, and must match `uv_type`;
// `uv_bytes` then holds four tightly packed pairs. A null `uv_bytes` selects the float coordinates
// of the plain quad. Returns an empty vector when Draco fails to encode.
std::vector<std::uint8_t> encode_quad(draco::DataType uv_type, const unsigned char* uv_bytes, std::size_t uv_size,
                                      int method, int extra_attributes)
{
    if (uv_bytes == nullptr) {
        uv_bytes = reinterpret_cast<const unsigned char*>(quad_uv.data());
        uv_size = sizeof(float);
    }
    draco::Mesh mesh;
    mesh.set_num_points(4);
    draco::GeometryAttribute pos;
    // The attribute starts without a buffer; AddAttribute gives the mesh its own storage for four
    // values, mapped one to one to the points. Position is added first and so gets id 0, texture
    // coordinates id 1, which draco_model relies on.
    pos.Init(draco::GeometryAttribute::POSITION, nullptr, 3, draco::DT_FLOAT32, false, 12, 0);
    const int pos_id = mesh.AddAttribute(pos, true, 4);
    draco::GeometryAttribute tex;
    tex.Init(draco::GeometryAttribute::TEX_COORD, nullptr, 2, uv_type, false, static_cast<std::int64_t>(2 * uv_size), 0);
    const int tex_id = mesh.AddAttribute(tex, true, 4);
    for (int i = 0; i < 4; ++i) {
        mesh.attribute(pos_id)->SetAttributeValue(draco::AttributeValueIndex(i), &quad_positions[std::size_t(i * 3)]);
        mesh.attribute(tex_id)->SetAttributeValue(draco::AttributeValueIndex(i), uv_bytes + 2 * uv_size * std::size_t(i));
    }
    for (int e = 0; e < extra_attributes; ++e) {
        draco::GeometryAttribute extra;
        extra.Init(draco::GeometryAttribute::GENERIC, nullptr, 4, draco::DT_FLOAT32, false, 16, 0);
        const int id = mesh.AddAttribute(extra, true, 4);
        const float value[4] = {float(e), 0, 0, 1};
        for (int i = 0; i < 4; ++i)
            mesh.attribute(id)->SetAttributeValue(draco::AttributeValueIndex(i), value);
    }
    for (int f = 0; f < 2; ++f)
        mesh.AddFace({draco::PointIndex(quad_indices[std::size_t(f * 3)]),
                      draco::PointIndex(quad_indices[std::size_t(f * 3 + 1)]),
                      draco::PointIndex(quad_indices[std::size_t(f * 3 + 2)])});
    // No quantization is requested, so float values survive encoding exactly.
    draco::Encoder encoder;
    encoder.SetEncodingMethod(method == 0 ? draco::MESH_SEQUENTIAL_ENCODING : draco::MESH_EDGEBREAKER_ENCODING);
    draco::EncoderBuffer out;
    if (!encoder.EncodeMeshToBuffer(mesh, &out).ok())
        return {};
    return {out.data(), out.data() + out.size()};
}

std::vector<std::uint8_t> plain_quad()
{
    model_builder b;
    tinygltf::Primitive p;
    p.attributes["POSITION"] = b.floats(quad_positions, TINYGLTF_TYPE_VEC3);
    p.attributes["TEXCOORD_0"] = b.floats(quad_uv, TINYGLTF_TYPE_VEC2);
    p.indices = b.add_accessor(quad_indices, TINYGLTF_TYPE_SCALAR, 5123);
    b.add_node(b.add_mesh(p));
    b.add_scene({0});
    return b.glb();
}

// Takes seven bits per byte, lowest group first, until a byte without the high bit, and leaves
// `at` just past the number. Running off the end throws through at().
std::uint32_t read_varint(const std::vector<std::uint8_t>& bytes, std::size_t& at)
{
    std::uint32_t value = 0;
    for (int shift = 0;; shift += 7) {
        const std::uint8_t c = bytes.at(at++);
        value |= std::uint32_t(c & 0x7f) << shift;
        if ((c & 0x80) == 0)
            return value;
    }
}

// The inverse of read_varint: 300 becomes AC 02. Zero still takes one byte because the test comes
// last.
void write_varint(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    do {
        const auto c = static_cast<std::uint8_t>(value & 0x7f);
        value >>= 7;
        out.push_back(value != 0 ? (c | 0x80) : c);
    } while (value != 0);
}

} // namespace

std::vector<std::uint8_t> draco_quad(bool compressed)
{
    if (!compressed)
        return plain_quad();
    return draco_model({{draco_quad_stream()}, {0}, {0}});
}

std::vector<std::uint8_t> draco_quad_with_uv(int data_type, const std::vector<unsigned char>& uv_bytes)
{
    // Four pairs are eight components, so dividing by 8 gives the size of one: 16 bytes mean two
    // per component.
    const auto stream = encode_quad(static_cast<draco::DataType>(data_type), uv_bytes.data(), uv_bytes.size() / 8, 0, 0);
    if (stream.empty())
        return {};
    return draco_model({{stream}, {0}, {0}});
}

std::vector<std::uint8_t> draco_quad_stream(int method, int extra_attributes)
{
    return encode_quad(draco::DT_FLOAT32, nullptr, 0, method, extra_attributes);
}

std::vector<std::uint8_t> with_declared_counts(const std::vector<std::uint8_t>& stream, std::uint32_t vertices,
                                               std::uint32_t faces)
{
    // Header: "DRACO", version 2.2, mesh, method, flags (no metadata); an
    // edgebreaker stream has its traversal kind next.
    const bool edgebreaker = stream.at(8) == 1;
    // The fixed part is 5 + 2 + 1 + 1 + 2 = 11 bytes, and the traversal kind makes it 12.
    std::size_t at = edgebreaker ? 12 : 11;
    std::vector<std::uint8_t> out(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(at));
    // The old counts are read only to move `at` past them. The new ones may differ in length: 4
    // takes one byte, 100000000 takes four.
    read_varint(stream, at);
    read_varint(stream, at);
    // Edgebreaker connectivity declares vertices before faces, sequential connectivity the
    // reverse.
    write_varint(out, edgebreaker ? vertices : faces);
    write_varint(out, edgebreaker ? faces : vertices);
    out.insert(out.end(), stream.begin() + static_cast<std::ptrdiff_t>(at), stream.end());
    return out;
}

std::vector<std::uint8_t> draco_model(const draco_layout& layout)
{
    model_builder b;
    std::vector<std::pair<std::size_t, std::size_t>> stored; // offset, length
    for (const auto& stream : layout.streams) {
        // add_view serves here to append the stream with its alignment padding; only the resulting
        // offset is kept. The views are then rebuilt from `layout.views`, so several can cover one
        // stream or none at all.
        b.add_view(stream.data(), stream.size());
        stored.emplace_back(b.model.bufferViews.back().byteOffset, stream.size());
    }
    b.model.bufferViews.clear();
    for (const int s : layout.views) {
        tinygltf::BufferView v;
        v.buffer = 0;
        v.byteOffset = stored.at(static_cast<std::size_t>(s)).first;
        v.byteLength = stored.at(static_cast<std::size_t>(s)).second;
        b.model.bufferViews.push_back(v);
    }
    // These accessors name no buffer view, because the values come from the compressed stream;
    // type and count only describe the quad's 4 vertices and 6 indices.
    auto accessor = [&](int type, std::size_t count, int component) {
        tinygltf::Accessor a;
        a.type = type;
        a.count = count;
        a.componentType = component;
        b.model.accessors.push_back(a);
        return static_cast<int>(b.model.accessors.size() - 1);
    };
    tinygltf::Mesh mesh;
    for (const int view : layout.primitives) {
        tinygltf::Primitive p;
        if (layout.shared_accessors && !mesh.primitives.empty()) {
            // Copying the first primitive reuses its accessor indices; the extension copied along
            // is replaced below with one naming this primitive's own view.
            p = mesh.primitives.front();
        } else {
            p.attributes["POSITION"] = accessor(TINYGLTF_TYPE_VEC3, 4, 5126);
            p.attributes["TEXCOORD_0"] = accessor(TINYGLTF_TYPE_VEC2, 4, 5126);
            p.indices = accessor(TINYGLTF_TYPE_SCALAR, 6, 5123);
        }
        // The numbers are Draco attribute ids inside the stream, not accessor indices.
        tinygltf::Value::Object attributes{{"POSITION", tinygltf::Value(0)}, {"TEXCOORD_0", tinygltf::Value(1)}};
        tinygltf::Value::Object ext{{"bufferView", tinygltf::Value(view)}, {"attributes", tinygltf::Value(attributes)}};
        p.extensions["KHR_draco_mesh_compression"] = tinygltf::Value(ext);
        mesh.primitives.push_back(p);
    }
    b.model.meshes.push_back(mesh);
    b.model.extensionsUsed.push_back("KHR_draco_mesh_compression");
    b.add_node(0);
    b.add_scene({0});
    return b.glb();
}

} // namespace zvl::gltf::test
