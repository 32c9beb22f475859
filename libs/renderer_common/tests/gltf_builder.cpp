#include "gltf_builder.hpp"

#include <draco/compression/encode.h>
#include <draco/mesh/mesh.h>

namespace zvl::gltf::test {

namespace {

std::uint32_t crc32(const unsigned char* p, std::size_t n, std::uint32_t crc = 0)
{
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

void chunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& data)
{
    put32(out, static_cast<std::uint32_t>(data.size()));
    std::vector<unsigned char> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put32(out, crc32(body.data(), body.size()));
}

} // namespace

std::vector<unsigned char> png16(int w, int h, int comp, const std::vector<std::uint16_t>& samples)
{
    static const unsigned char colour_types[] = {0, 0, 4, 2, 6};
    std::vector<unsigned char> raw;
    for (int y = 0; y < h; ++y) {
        raw.push_back(0);
        for (int i = 0; i < w * comp; ++i) {
            const std::uint16_t v = samples[static_cast<std::size_t>(y * w * comp + i)];
            raw.push_back(static_cast<unsigned char>(v >> 8));
            raw.push_back(static_cast<unsigned char>(v));
        }
    }
    std::vector<unsigned char> z{0x78, 0x01};
    std::size_t pos = 0;
    do {
        const std::size_t n = std::min<std::size_t>(raw.size() - pos, 65535);
        z.push_back(pos + n == raw.size() ? 1 : 0);
        z.push_back(static_cast<unsigned char>(n));
        z.push_back(static_cast<unsigned char>(n >> 8));
        z.push_back(static_cast<unsigned char>(~n));
        z.push_back(static_cast<unsigned char>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(pos),
                 raw.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
    } while (pos < raw.size());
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

std::vector<std::uint8_t> quad(bool compressed, draco::DataType uv_type, const unsigned char* uv_bytes,
                               std::size_t uv_size)
{
    const std::vector<float> positions{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const std::vector<float> uv{0, 0, 1, 0, 1, 1, 0, 1};
    const std::vector<std::uint16_t> indices{0, 1, 2, 0, 2, 3};
    model_builder b;
    tinygltf::Primitive p;
    if (!compressed) {
        p.attributes["POSITION"] = b.floats(positions, TINYGLTF_TYPE_VEC3);
        p.attributes["TEXCOORD_0"] = b.floats(uv, TINYGLTF_TYPE_VEC2);
        p.indices = b.add_accessor(indices, TINYGLTF_TYPE_SCALAR, 5123);
    } else {
        if (uv_bytes == nullptr) {
            uv_bytes = reinterpret_cast<const unsigned char*>(uv.data());
            uv_size = sizeof(float);
        }
        draco::Mesh mesh;
        mesh.set_num_points(4);
        draco::GeometryAttribute pos;
        pos.Init(draco::GeometryAttribute::POSITION, nullptr, 3, draco::DT_FLOAT32, false, 12, 0);
        const int pos_id = mesh.AddAttribute(pos, true, 4);
        draco::GeometryAttribute tex;
        tex.Init(draco::GeometryAttribute::TEX_COORD, nullptr, 2, uv_type, false, static_cast<std::int64_t>(2 * uv_size),
                 0);
        const int tex_id = mesh.AddAttribute(tex, true, 4);
        for (int i = 0; i < 4; ++i) {
            mesh.attribute(pos_id)->SetAttributeValue(draco::AttributeValueIndex(i), &positions[std::size_t(i * 3)]);
            mesh.attribute(tex_id)->SetAttributeValue(draco::AttributeValueIndex(i), uv_bytes + 2 * uv_size * std::size_t(i));
        }
        for (int f = 0; f < 2; ++f)
            mesh.AddFace({draco::PointIndex(indices[std::size_t(f * 3)]),
                          draco::PointIndex(indices[std::size_t(f * 3 + 1)]),
                          draco::PointIndex(indices[std::size_t(f * 3 + 2)])});
        draco::Encoder encoder;
        encoder.SetEncodingMethod(draco::MESH_SEQUENTIAL_ENCODING);
        draco::EncoderBuffer out;
        if (!encoder.EncodeMeshToBuffer(mesh, &out).ok())
            return {};
        const int view = b.add_view(out.data(), out.size());
        auto accessor = [&](int type, std::size_t count, int component) {
            tinygltf::Accessor a;
            a.type = type;
            a.count = count;
            a.componentType = component;
            b.model.accessors.push_back(a);
            return static_cast<int>(b.model.accessors.size() - 1);
        };
        p.attributes["POSITION"] = accessor(TINYGLTF_TYPE_VEC3, 4, 5126);
        p.attributes["TEXCOORD_0"] = accessor(TINYGLTF_TYPE_VEC2, 4, 5126);
        p.indices = accessor(TINYGLTF_TYPE_SCALAR, 6, 5123);
        tinygltf::Value::Object attributes{
            {"POSITION", tinygltf::Value(static_cast<int>(mesh.attribute(pos_id)->unique_id()))},
            {"TEXCOORD_0", tinygltf::Value(static_cast<int>(mesh.attribute(tex_id)->unique_id()))}};
        tinygltf::Value::Object ext{{"bufferView", tinygltf::Value(view)}, {"attributes", tinygltf::Value(attributes)}};
        p.extensions["KHR_draco_mesh_compression"] = tinygltf::Value(ext);
        b.model.extensionsUsed.push_back("KHR_draco_mesh_compression");
    }
    b.add_node(b.add_mesh(p));
    b.add_scene({0});
    return b.glb();
}

} // namespace

std::vector<std::uint8_t> draco_quad(bool compressed) { return quad(compressed, draco::DT_FLOAT32, nullptr, 0); }

std::vector<std::uint8_t> draco_quad_with_uv(int data_type, const std::vector<unsigned char>& uv_bytes)
{
    return quad(true, static_cast<draco::DataType>(data_type), uv_bytes.data(), uv_bytes.size() / 8);
}

} // namespace zvl::gltf::test
