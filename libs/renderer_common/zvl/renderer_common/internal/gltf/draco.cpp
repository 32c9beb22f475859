#include "zvl/renderer_common/internal/gltf/draco.hpp"

#include "zvl/renderer_common/internal/gltf/limits.hpp"
#include "zvl/renderer_common/gltf_import.hpp"

#include <draco/compression/mesh/mesh_edgebreaker_decoder.h>
#include <draco/compression/mesh/mesh_sequential_decoder.h>
#include <draco/core/decoder_buffer.h>
#include <draco/core/varint_decoding.h>
#include <draco/mesh/mesh.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>

namespace zvl::gltf {

namespace {

constexpr const char* too_many_vertices = "compressed meshes hold more vertices or faces than a model may have.";
constexpr const char* too_many_components = "compressed mesh stores more attribute components per point than a "
                                            "vertex may have.";

[[noreturn]] void fail(const std::string& message) { throw parse_error(message); }

// Vertices and indices the model's streams have decoded to so far; the
// streams begun are counted in the import's tally.
struct stream_budget {
    import_tally& tally;
    std::uint64_t vertices = 0;
    std::uint64_t indices = 0;

    bool fits(std::uint64_t more_vertices, std::uint64_t more_faces) const
    {
        return more_vertices <= limits::model_vertices - vertices && more_faces <= (limits::model_indices - indices) / 3;
    }
};

bool read_count(draco::DecoderBuffer& in, std::uint16_t version, std::uint32_t& out)
{
    if (version < DRACO_BITSTREAM_VERSION(2, 2))
        return in.Decode(&out);
    return draco::DecodeVarint(&out, &in);
}

// Draco's mesh decoder, stopped where the stream declares its sizes: the
// connectivity's vertex and face counts before any table is sized from them
// (they are charged then, so that streams Draco fails to decode spend the
// budget as well), and the attributes' components before their values are
// decoded.
template <class Base>
class bounded_decoder final : public Base {
public:
    explicit bounded_decoder(stream_budget& spent) : m_spent(spent) {}

    const char* refusal() const { return m_refusal; }

    // What the decoded mesh holds beyond the declared counts (points that
    // attribute seams split) is charged too.
    void charge(const draco::Mesh& mesh)
    {
        const std::uint64_t points = mesh.num_points();
        const std::uint64_t faces = mesh.num_faces();
        const std::uint64_t more_vertices = points > m_vertices ? points - m_vertices : 0;
        const std::uint64_t more_faces = faces > m_faces ? faces - m_faces : 0;
        if (!m_spent.fits(more_vertices, more_faces))
            fail(too_many_vertices);
        m_spent.vertices += more_vertices;
        m_spent.indices += 3 * more_faces;
    }

protected:
    bool DecodeConnectivity() override
    {
        if (!read_declared_counts())
            return false; // too short for the base decoder as well
        if (!m_spent.fits(m_vertices, m_faces)) {
            m_refusal = too_many_vertices;
            return false;
        }
        m_spent.vertices += m_vertices;
        m_spent.indices += 3 * m_faces;
        ++m_spent.tally.draco_streams;
        return Base::DecodeConnectivity();
    }

    bool DecodeAllAttributes() override
    {
        const draco::PointCloud& cloud = *this->point_cloud();
        std::size_t components = 0;
        for (std::int32_t i = 0; i < cloud.num_attributes(); ++i)
            components += static_cast<std::size_t>(cloud.attribute(i)->num_components());
        if (components > limits::draco_point_components) {
            m_refusal = too_many_components;
            return false;
        }
        return Base::DecodeAllAttributes();
    }

private:
    // Reads the counts the way the base decoder will, from a copy of its
    // position; false for a stream too short to hold them.
    bool read_declared_counts()
    {
        draco::DecoderBuffer in = *this->buffer();
        const std::uint16_t version = this->bitstream_version();
        std::uint32_t vertices = 0;
        std::uint32_t faces = 0;
        if constexpr (std::is_same_v<Base, draco::MeshEdgebreakerDecoder>) {
            std::int32_t unused = 0;
            if (version < DRACO_BITSTREAM_VERSION(2, 0) && !in.Decode(&unused))
                return false;
            if (!read_count(in, version, vertices) || !read_count(in, version, faces))
                return false;
        } else {
            if (!read_count(in, version, faces) || !read_count(in, version, vertices))
                return false;
        }
        m_vertices = vertices;
        m_faces = faces;
        return true;
    }

    stream_budget& m_spent;
    std::uint64_t m_vertices = 0;
    std::uint64_t m_faces = 0;
    const char* m_refusal = nullptr;
};

// Decodes one stream, or returns null when Draco cannot (the primitives
// naming it are then left alone, as a reader skips what it cannot decode).
template <class Decoder>
std::unique_ptr<draco::Mesh> decode_with(draco::DecoderBuffer& buffer, stream_budget& spent)
{
    Decoder decoder(spent);
    auto mesh = std::make_unique<draco::Mesh>();
    const bool ok = decoder.Decode(draco::DecoderOptions(), &buffer, mesh.get()).ok();
    if (decoder.refusal() != nullptr)
        fail(decoder.refusal());
    if (!ok)
        return nullptr;
    decoder.charge(*mesh);
    return mesh;
}

std::unique_ptr<draco::Mesh> decode_stream(const std::uint8_t* bytes, std::size_t size, stream_budget& spent)
{
    draco::DecoderBuffer buffer;
    buffer.Init(reinterpret_cast<const char*>(bytes), size);
    draco::DecoderBuffer header_buffer = buffer;
    draco::DracoHeader header{};
    if (!draco::PointCloudDecoder::DecodeHeader(&header_buffer, &header).ok() ||
        header.encoder_type != draco::TRIANGULAR_MESH)
        return nullptr;
    switch (header.encoder_method) {
    case draco::MESH_SEQUENTIAL_ENCODING:
        return decode_with<bounded_decoder<draco::MeshSequentialDecoder>>(buffer, spent);
    case draco::MESH_EDGEBREAKER_ENCODING:
        return decode_with<bounded_decoder<draco::MeshEdgebreakerDecoder>>(buffer, spent);
    default:
        return nullptr;
    }
}

bool valid_component_type(int type)
{
    switch (type) {
    case 5120:
    case 5121:
    case 5122:
    case 5123:
    case 5124:
    case 5125:
    case 5126:
    case 5130:
        return true;
    default:
        return false;
    }
}

// Draco stores an attribute in any of its data types, and the conversion
// below turns each value into the accessor's type: a stored boolean is
// loaded from a byte that may hold any value, and a 64-bit float may lie
// beyond the range of a 32-bit one. A glTF encoder stores the accessor's own
// types.
bool accessor_data_type(draco::DataType type)
{
    switch (type) {
    case draco::DT_INT8:
    case draco::DT_UINT8:
    case draco::DT_INT16:
    case draco::DT_UINT16:
    case draco::DT_INT32:
    case draco::DT_UINT32:
    case draco::DT_FLOAT32:
        return true;
    default:
        return false;
    }
}

template <class T>
bool convert_points(const draco::Mesh& mesh, const draco::PointAttribute& attribute, std::vector<unsigned char>& out)
{
    const auto components = static_cast<std::size_t>(attribute.num_components());
    out.resize(std::size_t{mesh.num_points()} * components * sizeof(T));
    T values[4] = {};
    unsigned char* at = out.data();
    for (draco::PointIndex i(0); i < mesh.num_points(); ++i) {
        if (!attribute.ConvertValue<T>(attribute.mapped_index(i), attribute.num_components(), values))
            return false;
        std::memcpy(at, values, components * sizeof(T));
        at += components * sizeof(T);
    }
    return true;
}

// One attribute's values for every point, tightly packed in the accessor's
// component type.
bool convert_attribute(const draco::Mesh& mesh, const draco::PointAttribute& attribute, int component_type,
                       std::vector<unsigned char>& out)
{
    switch (component_type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
        return convert_points<std::int8_t>(mesh, attribute, out);
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        return convert_points<std::uint8_t>(mesh, attribute, out);
    case TINYGLTF_COMPONENT_TYPE_SHORT:
        return convert_points<std::int16_t>(mesh, attribute, out);
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
        return convert_points<std::uint16_t>(mesh, attribute, out);
    case TINYGLTF_COMPONENT_TYPE_INT:
        return convert_points<std::int32_t>(mesh, attribute, out);
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
        return convert_points<std::uint32_t>(mesh, attribute, out);
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
        return convert_points<float>(mesh, attribute, out);
    case TINYGLTF_COMPONENT_TYPE_DOUBLE:
        return convert_points<double>(mesh, attribute, out);
    default:
        return false;
    }
}

// Face corners as indices of `size` bytes; narrower indices keep the low
// bytes, as an encoder that chose them guarantees they fit.
std::vector<unsigned char> convert_indices(const draco::Mesh& mesh, std::size_t size)
{
    std::vector<unsigned char> out(std::size_t{mesh.num_faces()} * 3 * size);
    unsigned char* at = out.data();
    for (draco::FaceIndex f(0); f < mesh.num_faces(); ++f)
        for (const draco::PointIndex& corner : mesh.face(f)) {
            const std::uint32_t value = corner.value();
            if (size == 4) {
                std::memcpy(at, &value, 4);
            } else if (size == 2) {
                const auto narrow = static_cast<std::uint16_t>(value);
                std::memcpy(at, &narrow, 2);
            } else {
                *at = static_cast<unsigned char>(value);
            }
            at += size;
        }
    return out;
}

int add_buffer_view(tinygltf::Model& model, std::vector<unsigned char> data)
{
    tinygltf::BufferView view;
    view.buffer = static_cast<int>(model.buffers.size());
    view.byteLength = data.size();
    model.buffers.emplace_back().data = std::move(data);
    model.bufferViews.push_back(view);
    return static_cast<int>(model.bufferViews.size() - 1);
}

// One decoded stream and the buffer views made from it so far, by Draco
// attribute id (-1 for the indices) and component type or size, so that
// primitives sharing the stream share its buffers.
struct decoded_stream {
    std::unique_ptr<draco::Mesh> mesh;
    std::map<std::pair<int, int>, int> views;
};

using stream_key = std::tuple<int, std::size_t, std::size_t>; // buffer, offset, length

// The stream a primitive's extension names, after the checks a reader needs
// before it can read the bytes; false when the extension is not one the
// reader would act on.
bool stream_of(const tinygltf::Model& model, const tinygltf::Value& ext, stream_key& key)
{
    const tinygltf::Value& view_value = ext.Get("bufferView");
    if (!view_value.IsInt() || !ext.Get("attributes").IsObject())
        return false;
    const int view_index = view_value.Get<int>();
    if (view_index < 0 || static_cast<std::size_t>(view_index) >= model.bufferViews.size())
        fail("compressed primitive names no buffer view.");
    const auto& view = model.bufferViews[static_cast<std::size_t>(view_index)];
    if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= model.buffers.size())
        fail("compressed primitive names no buffer.");
    const auto& data = model.buffers[static_cast<std::size_t>(view.buffer)].data;
    if (view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset || view.byteLength == 0)
        fail("compressed primitive reaches past its buffer.");
    key = {view.buffer, view.byteOffset, view.byteLength};
    return true;
}

// Points the primitive's index accessor and named attribute accessors at
// the stream's decoded data, making each buffer the first time it is asked
// for. Stops at an attribute the primitive does not have, as a reader would.
void fill_primitive(tinygltf::Model& model, const tinygltf::Primitive& primitive, const tinygltf::Value& ext,
                    int indices, decoded_stream& stream)
{
    const draco::Mesh& mesh = *stream.mesh;
    if (indices >= 0) {
        if (static_cast<std::size_t>(indices) >= model.accessors.size())
            fail("compressed primitive names no index accessor.");
        const int size = tinygltf::GetComponentSizeInBytes(
            static_cast<std::uint32_t>(model.accessors[static_cast<std::size_t>(indices)].componentType));
        if (size != 1 && size != 2 && size != 4)
            fail("compressed primitive has an invalid index type.");
        if (mesh.num_faces() == 0)
            fail("compressed primitive has no faces.");
        auto [at, made] = stream.views.try_emplace({-1, size}, -1);
        if (made)
            at->second = add_buffer_view(model, convert_indices(mesh, static_cast<std::size_t>(size)));
        auto& accessor = model.accessors[static_cast<std::size_t>(indices)];
        accessor.bufferView = at->second;
        accessor.count = std::size_t{mesh.num_faces()} * 3;
    }
    for (const auto& [name, id] : ext.Get("attributes").Get<tinygltf::Value::Object>()) {
        if (!id.IsInt())
            return;
        const auto found = primitive.attributes.find(name);
        if (found == primitive.attributes.end())
            return;
        if (found->second < 0 || static_cast<std::size_t>(found->second) >= model.accessors.size())
            fail("compressed attribute names no accessor.");
        auto& accessor = model.accessors[static_cast<std::size_t>(found->second)];
        if (!valid_component_type(accessor.componentType))
            fail("compressed attribute has an invalid component type.");
        const draco::PointAttribute* attribute = mesh.GetAttributeByUniqueId(static_cast<std::uint32_t>(id.Get<int>()));
        if (attribute == nullptr || attribute->num_components() < 1 || attribute->num_components() > 4)
            fail("compressed attribute is missing or has more than four components.");
        if (!accessor_data_type(attribute->data_type()))
            fail("compressed attribute has a data type no accessor holds.");
        auto [at, made] = stream.views.try_emplace({id.Get<int>(), accessor.componentType}, -1);
        if (made) {
            std::vector<unsigned char> data;
            if (!convert_attribute(mesh, *attribute, accessor.componentType, data)) {
                stream.views.erase(at);
                return;
            }
            at->second = add_buffer_view(model, std::move(data));
        }
        accessor.bufferView = at->second;
        accessor.count = mesh.num_points();
    }
}

} // namespace

void decompress_draco(tinygltf::Model& model, const std::vector<compressed_primitive>& primitives, import_tally& tally)
{
    static const std::string extension = "KHR_draco_mesh_compression";
    // The primitives naming each stream, streams in the order first named,
    // so that each is decoded once and its decoded mesh dropped before the
    // next is decoded.
    std::vector<stream_key> order;
    std::map<stream_key, std::vector<const compressed_primitive*>> users;
    for (const compressed_primitive& p : primitives) {
        const auto& primitive = model.meshes.at(p.mesh).primitives.at(p.primitive);
        const auto ext = primitive.extensions.find(extension);
        stream_key key;
        if (ext == primitive.extensions.end() || !stream_of(model, ext->second, key))
            continue;
        auto& list = users[key];
        if (list.empty())
            order.push_back(key);
        list.push_back(&p);
    }

    stream_budget spent{tally};
    for (const stream_key& key : order) {
        decoded_stream stream;
        const auto& [buffer, offset, length] = key;
        stream.mesh = decode_stream(model.buffers[static_cast<std::size_t>(buffer)].data.data() + offset, length, spent);
        if (!stream.mesh)
            continue;
        for (const compressed_primitive* p : users[key]) {
            const auto& primitive = model.meshes[p->mesh].primitives[p->primitive];
            fill_primitive(model, primitive, primitive.extensions.find(extension)->second, p->indices, stream);
        }
    }

    // The index accessors come back; one that still has no data (its stream
    // could not be decoded) fails as the reader fails it.
    for (const compressed_primitive& p : primitives) {
        auto& primitive = model.meshes.at(p.mesh).primitives.at(p.primitive);
        primitive.indices = p.indices;
        if (p.indices < 0)
            continue;
        if (static_cast<std::size_t>(p.indices) >= model.accessors.size())
            fail("primitive indices accessor out of bounds");
        const int view = model.accessors[static_cast<std::size_t>(p.indices)].bufferView;
        if (view < 0 || static_cast<std::size_t>(view) >= model.bufferViews.size())
            fail("accessor[" + std::to_string(p.indices) + "] invalid bufferView");
    }
}

} // namespace zvl::gltf
