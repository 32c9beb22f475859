#pragma once

// Builds small glTF models in memory for the import tests: accessors over
// one shared buffer, nodes, meshes, and GLB/JSON output.

#include <stb_image_write.h>
#include <tiny_gltf.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace zvl::gltf::test {

inline std::string base64(const std::vector<unsigned char>& d)
{
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < d.size(); i += 3) {
        std::uint32_t v = std::uint32_t(d[i]) << 16;
        if (i + 1 < d.size())
            v |= std::uint32_t(d[i + 1]) << 8;
        if (i + 2 < d.size())
            v |= d[i + 2];
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += i + 1 < d.size() ? table[(v >> 6) & 63] : '=';
        out += i + 2 < d.size() ? table[v & 63] : '=';
    }
    return out;
}

template <class T>
std::vector<unsigned char> raw_bytes(const std::vector<T>& values)
{
    std::vector<unsigned char> out(values.size() * sizeof(T));
    std::memcpy(out.data(), values.data(), out.size());
    return out;
}

class model_builder {
public:
    model_builder()
    {
        model.buffers.emplace_back();
        model.asset.version = "2.0";
    }

    // Appends the values as one accessor of `type` (TINYGLTF_TYPE_*), stored
    // with component type C; returns its index.
    template <class C>
    int add_accessor(const std::vector<C>& values, int type, int component_type, bool normalized = false,
                     std::size_t byte_stride = 0)
    {
        const int view = add_view(values.data(), values.size() * sizeof(C), byte_stride);
        tinygltf::Accessor a;
        a.bufferView = view;
        a.componentType = component_type;
        a.type = type;
        a.normalized = normalized;
        const std::size_t per_element = tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(type));
        const std::size_t element_bytes = byte_stride != 0 ? byte_stride : per_element * sizeof(C);
        a.count = values.size() * sizeof(C) / element_bytes;
        model.accessors.push_back(a);
        return static_cast<int>(model.accessors.size() - 1);
    }

    int floats(const std::vector<float>& values, int type) { return add_accessor(values, type, 5126); }

    int add_view(const void* data, std::size_t size, std::size_t byte_stride = 0)
    {
        auto& bytes = model.buffers[0].data;
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
        tinygltf::BufferView v;
        v.buffer = 0;
        v.byteOffset = bytes.size();
        v.byteLength = size;
        v.byteStride = byte_stride;
        const auto* p = static_cast<const unsigned char*>(data);
        bytes.insert(bytes.end(), p, p + size);
        model.bufferViews.push_back(v);
        return static_cast<int>(model.bufferViews.size() - 1);
    }

    // A mesh of one primitive; returns the mesh index.
    int add_mesh(const tinygltf::Primitive& primitive)
    {
        tinygltf::Mesh m;
        m.primitives.push_back(primitive);
        model.meshes.push_back(m);
        return static_cast<int>(model.meshes.size() - 1);
    }

    int add_node(int mesh = -1, int skin = -1, std::vector<int> children = {})
    {
        tinygltf::Node n;
        n.mesh = mesh;
        n.skin = skin;
        n.children = std::move(children);
        model.nodes.push_back(n);
        return static_cast<int>(model.nodes.size() - 1);
    }

    void add_scene(std::vector<int> nodes)
    {
        tinygltf::Scene s;
        s.nodes = std::move(nodes);
        model.scenes.push_back(s);
    }

    // An image whose bytes (PNG) sit in a buffer view, and a texture of it.
    int add_png_texture(const std::vector<unsigned char>& png)
    {
        tinygltf::Image image;
        image.bufferView = add_view(png.data(), png.size());
        image.mimeType = "image/png";
        model.images.push_back(image);
        tinygltf::Texture t;
        t.source = static_cast<int>(model.images.size() - 1);
        model.textures.push_back(t);
        return static_cast<int>(model.textures.size() - 1);
    }

    std::vector<std::uint8_t> glb() const { return write(true); }
    std::vector<std::uint8_t> json() const { return write(false); }

    tinygltf::Model model;

private:
    std::vector<std::uint8_t> write(bool binary) const
    {
        tinygltf::Model copy = model;
        if (!binary)
            copy.buffers[0].uri = "data:application/octet-stream;base64," + base64(copy.buffers[0].data);
        tinygltf::TinyGLTF writer;
        std::ostringstream out;
        writer.WriteGltfSceneToStream(&copy, out, false, binary);
        const std::string s = out.str();
        return {s.begin(), s.end()};
    }
};

// The triangles of a grid of side x side quads over (side + 1)^2 vertices
// numbered row by row, two per quad.
inline std::vector<std::uint32_t> grid_indices(std::size_t side)
{
    std::vector<std::uint32_t> indices;
    const auto at = [&](std::size_t x, std::size_t y) { return static_cast<std::uint32_t>(y * (side + 1) + x); };
    for (std::size_t y = 0; y < side; ++y)
        for (std::size_t x = 0; x < side; ++x)
            indices.insert(indices.end(),
                           {at(x, y), at(x + 1, y), at(x + 1, y + 1), at(x, y), at(x + 1, y + 1), at(x, y + 1)});
    return indices;
}

// A wavy grid of side x side quads with texture coordinates and 32-bit
// indices, one node, as GLB bytes; the wave gives the vertices tangent
// frames of their own, so the import tables hold many distinct keys.
inline std::vector<std::uint8_t> grid_glb(std::size_t side)
{
    model_builder b;
    std::vector<float> positions, uv;
    for (std::size_t y = 0; y <= side; ++y) {
        for (std::size_t x = 0; x <= side; ++x) {
            const float fx = float(x) / float(side), fy = float(y) / float(side);
            positions.insert(positions.end(), {fx, fy, 0.1f * std::sin(fx * 7.f) * std::cos(fy * 5.f)});
            uv.insert(uv.end(), {fx, fy});
        }
    }
    tinygltf::Primitive p;
    p.attributes["POSITION"] = b.floats(positions, TINYGLTF_TYPE_VEC3);
    p.attributes["TEXCOORD_0"] = b.floats(uv, TINYGLTF_TYPE_VEC2);
    p.indices = b.add_accessor(grid_indices(side), TINYGLTF_TYPE_SCALAR, 5125);
    b.add_scene({b.add_node(b.add_mesh(p))});
    return b.glb();
}

inline std::vector<unsigned char> png(int w, int h, int comp, const std::vector<unsigned char>& pixels)
{
    std::vector<unsigned char> out;
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* o = static_cast<std::vector<unsigned char>*>(context);
            const auto* p = static_cast<const unsigned char*>(data);
            o->insert(o->end(), p, p + size);
        },
        &out, w, h, comp, pixels.data(), w * comp);
    return out;
}

// A 16-bit grey-and-alpha or RGBA PNG written by hand (stb writes 8 bits
// only): stored (uncompressed) deflate blocks, big-endian samples.
std::vector<unsigned char> png16(int w, int h, int comp, const std::vector<std::uint16_t>& samples);

// A GLB of one node with a unit quad (positions, texture coordinates, 16-bit
// indices), stored plainly or as a Draco-compressed primitive.
std::vector<std::uint8_t> draco_quad(bool compressed);

// The compressed quad with its texture coordinates stored in another Draco
// data type (a draco::DataType value): the bytes of its four pairs.
std::vector<std::uint8_t> draco_quad_with_uv(int data_type, const std::vector<unsigned char>& uv_bytes);

// The Draco stream of the compressed quad (positions as attribute 0, texture
// coordinates as 1), sequential (method 0) or edgebreaker (1), with
// `extra_attributes` more attributes of four components.
std::vector<std::uint8_t> draco_quad_stream(int method = 0, int extra_attributes = 0);

// The stream with the vertex and face counts its connectivity declares
// replaced; the rest follows unchanged.
std::vector<std::uint8_t> with_declared_counts(const std::vector<std::uint8_t>& stream, std::uint32_t vertices,
                                               std::uint32_t faces);

// Compressed quads laid out in a GLB: the streams one after another in its
// buffer, a buffer view over the stream of each number in `views`, and a
// primitive of one mesh naming each view in `primitives`, with accessors of
// its own or, when shared, the first primitive's. One node shows the mesh.
struct draco_layout {
    std::vector<std::vector<std::uint8_t>> streams;
    std::vector<int> views;
    std::vector<int> primitives;
    bool shared_accessors = false;
};
std::vector<std::uint8_t> draco_model(const draco_layout& layout);

inline std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

} // namespace zvl::gltf::test
