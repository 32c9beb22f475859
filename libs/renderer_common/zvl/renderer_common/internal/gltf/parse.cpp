#include "zvl/renderer_common/internal/gltf/parse.hpp"

#include "zvl/renderer_common/internal/gltf/image_sources.hpp"
#include "zvl/renderer_common/internal/gltf/limits.hpp"

#include <zvl/types/image_file.hpp>
#include <zvl/utils/resource_manager.hpp>

#include <draco/compression/decode.h>
#include <nlohmann/json.hpp>
#include <draco/core/decoder_buffer.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <stdexcept>
#include <string_view>

namespace zvl::gltf {

namespace {

constexpr std::string_view draco_extension = "KHR_draco_mesh_compression";
// What the checking parse sees instead, so that it leaves primitives compressed.
constexpr std::string_view draco_extension_hidden = "KHR_draco_mesh_compressioX";

[[noreturn]] void fail(const std::string& message) { throw parse_error(message); }

bool has_glb_magic(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
}

// The JSON part: the whole text, or a GLB's first chunk when its header
// holds together (otherwise the reader rejects the file itself).
std::span<const std::uint8_t> json_part(std::span<const std::uint8_t> bytes, bool is_glb)
{
    if (!is_glb)
        return bytes;
    if (bytes.size() < 20)
        return {};
    std::uint32_t length = 0;
    std::memcpy(&length, bytes.data() + 12, 4);
    if (length > bytes.size() - 20)
        return {};
    return bytes.subspan(20, length);
}

// Deeply nested JSON would make the reader's value conversion recurse once
// per level.
void check_depth(std::span<const std::uint8_t> json)
{
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = static_cast<char>(json[i]);
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limits::json_depth)
                fail("JSON nested too deeply.");
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
}

struct load_context {
    const uri_reader* read_uri = nullptr;
    const tinygltf::Model* model = nullptr; // the model being filled
    image_sources* images = nullptr;
};

bool file_exists(const std::string&, void*) { return true; }

std::string expand_file_path(const std::string& path, void*) { return path; }

bool read_whole_file(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user)
{
    const auto* context = static_cast<const load_context*>(user);
    std::optional<std::vector<std::uint8_t>> data;
    if (context->read_uri != nullptr && *context->read_uri)
        data = (*context->read_uri)(path);
    if (!data) {
        if (err != nullptr)
            *err += "cannot read \"" + path + "\".\n";
        return false;
    }
    out->assign(data->begin(), data->end());
    return true;
}

bool write_whole_file(std::string* err, const std::string&, const std::vector<unsigned char>&, void*)
{
    if (err != nullptr)
        *err += "writing is not supported.\n";
    return false;
}

// Decodes an image to four channels of 8 or 16 bits, refusing images past
// the pixel limits (the image's and the model's) before any pixel memory is
// taken, and image buffer views that reach past their buffer. An image whose
// bytes an earlier image was decoded from holds no pixels of its own.
bool load_image(tinygltf::Image* image, const int index, std::string* err, std::string*, int, int,
                const unsigned char* bytes, int size, void* user)
{
    auto refuse = [&](const char* why) {
        if (err != nullptr)
            *err += "image[" + std::to_string(index) + "]: " + why + "\n";
        return false;
    };
    const auto* context = static_cast<const load_context*>(user);
    const bool in_buffer = image->bufferView >= 0;
    if (in_buffer && context->model != nullptr) {
        const auto& views = context->model->bufferViews;
        const auto& buffers = context->model->buffers;
        if (static_cast<std::size_t>(image->bufferView) >= views.size())
            return refuse("buffer view out of range.");
        const auto& view = views[static_cast<std::size_t>(image->bufferView)];
        if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= buffers.size())
            return refuse("buffer out of range.");
        const std::size_t available = buffers[static_cast<std::size_t>(view.buffer)].data.size();
        if (view.byteOffset > available || view.byteLength > available - view.byteOffset)
            return refuse("buffer view reaches past its buffer.");
    }
    if (bytes == nullptr || size <= 0)
        return refuse("no data.");
    const std::span<const std::uint8_t> file(bytes, static_cast<std::size_t>(size));
    if (context->images->share(index, file))
        return true;
    image_file_info info;
    try {
        info = read_image_file_info(file);
    } catch (const image_file_error&) {
        return refuse("unknown image format.");
    }
    if (info.width > limits::image_pixels / info.height)
        return refuse("image too large.");
    if (!context->images->fits(std::size_t{info.width} * info.height))
        return refuse("the model's images exceed the pixel limit.");
    constexpr int channels = 4;
    const bool wide = info.bits == 16;
    decoded_image_file decoded;
    try {
        decoded = decode_image_file(file, channels, wide ? 16 : 8);
    } catch (const image_file_error&) {
        return refuse("cannot decode image.");
    }
    image->width = static_cast<int>(decoded.width);
    image->height = static_cast<int>(decoded.height);
    image->component = channels;
    image->bits = wide ? 16 : 8;
    image->pixel_type = wide ? TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT : TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
    image->image.assign(decoded.pixels.get(), decoded.pixels.get() + decoded.size);
    context->images->add(index, file, in_buffer, std::size_t{decoded.width} * decoded.height);
    return true;
}

void parse(tinygltf::Model& model, std::span<const std::uint8_t> bytes, const uri_reader& read_uri, bool is_glb,
           import_tally& tally)
{
    if (bytes.size() > std::numeric_limits<unsigned int>::max())
        fail("file too large.");
    image_sources images(tally);
    load_context context{&read_uri, &model, &images};
    tinygltf::TinyGLTF reader;
    reader.SetFsCallbacks({file_exists, expand_file_path, read_whole_file, write_whole_file, &context});
    reader.SetImageLoader(load_image, &context);
    std::string err;
    std::string warn;
    const bool ok =
        is_glb ? reader.LoadBinaryFromMemory(&model, &err, &warn, bytes.data(), static_cast<unsigned int>(bytes.size()))
               : reader.LoadASCIIFromString(&model, &err, &warn, reinterpret_cast<const char*>(bytes.data()),
                                            static_cast<unsigned int>(bytes.size()), "");
    if (!ok)
        fail(err.empty() ? "invalid file." : err);
    images.share_textures(model);
}

void parse(tinygltf::Model& model, std::span<const std::uint8_t> bytes, const uri_reader& read_uri, bool is_glb)
{
    import_tally tally;
    parse(model, bytes, read_uri, is_glb, tally);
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

// Draco stores an attribute in any of its data types, and the reader
// converts each value to the accessor's type: a stored boolean is loaded
// from a byte that may hold any value, and a 64-bit float may lie beyond
// the range of a 32-bit one. A glTF encoder stores the accessor's own types.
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

// The reader decodes Draco primitives while parsing and trusts what the
// extension names: buffer view, buffer, accessors and the decoded mesh's
// attributes are used unchecked. Checks one compressed primitive of a model
// parsed with the extension hidden, as the reader would see it.
void check_draco_primitive(const tinygltf::Model& model, const tinygltf::Primitive& primitive,
                           const tinygltf::Value& ext, int indices)
{
    const tinygltf::Value& view_value = ext.Get("bufferView");
    const tinygltf::Value& attributes = ext.Get("attributes");
    if (!view_value.IsInt() || !attributes.IsObject())
        return; // the reader leaves the primitive alone
    const int view_index = view_value.Get<int>();
    if (view_index < 0 || static_cast<std::size_t>(view_index) >= model.bufferViews.size())
        fail("compressed primitive names no buffer view.");
    const auto& view = model.bufferViews[static_cast<std::size_t>(view_index)];
    if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= model.buffers.size())
        fail("compressed primitive names no buffer.");
    const auto& data = model.buffers[static_cast<std::size_t>(view.buffer)].data;
    if (view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset || view.byteLength == 0)
        fail("compressed primitive reaches past its buffer.");

    draco::DecoderBuffer buffer;
    buffer.Init(reinterpret_cast<const char*>(data.data() + view.byteOffset), view.byteLength);
    draco::Decoder decoder;
    auto decoded = decoder.DecodeMeshFromBuffer(&buffer);
    if (!decoded.ok())
        return; // the reader skips what Draco cannot decode
    const draco::Mesh& mesh = *decoded.value();

    if (indices >= 0) {
        if (static_cast<std::size_t>(indices) >= model.accessors.size())
            fail("compressed primitive names no index accessor.");
        const int type = model.accessors[static_cast<std::size_t>(indices)].componentType;
        const int size = tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(type));
        if (size != 1 && size != 2 && size != 4)
            fail("compressed primitive has an invalid index type.");
        if (mesh.num_faces() == 0)
            fail("compressed primitive has no faces.");
    }
    for (const auto& [name, id] : attributes.Get<tinygltf::Value::Object>()) {
        if (!id.IsInt())
            return; // the reader stops at this attribute
        const auto found = primitive.attributes.find(name);
        if (found == primitive.attributes.end())
            return;
        if (found->second < 0 || static_cast<std::size_t>(found->second) >= model.accessors.size())
            fail("compressed attribute names no accessor.");
        if (!valid_component_type(model.accessors[static_cast<std::size_t>(found->second)].componentType))
            fail("compressed attribute has an invalid component type.");
        const draco::PointAttribute* attribute = mesh.GetAttributeByUniqueId(static_cast<std::uint32_t>(id.Get<int>()));
        if (attribute == nullptr || attribute->num_components() < 1 || attribute->num_components() > 4)
            fail("compressed attribute is missing or has more than four components.");
        if (!accessor_data_type(attribute->data_type()))
            fail("compressed attribute has a data type no accessor holds.");
    }
}

void put_u32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) { std::memcpy(out.data() + at, &v, 4); }

// The file with its JSON replaced (a GLB keeps its binary chunk).
std::vector<std::uint8_t> with_json(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> json,
                                    std::string text, bool is_glb)
{
    if (!is_glb)
        return {text.begin(), text.end()};
    while (text.size() % 4 != 0)
        text.push_back(' ');
    const std::size_t rest = static_cast<std::size_t>(json.data() - bytes.data()) + json.size();
    std::vector<std::uint8_t> out(bytes.begin(), bytes.begin() + 20);
    out.insert(out.end(), text.begin(), text.end());
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(rest), bytes.end());
    if (out.size() > std::numeric_limits<std::uint32_t>::max())
        fail("file too large.");
    put_u32(out, 8, static_cast<std::uint32_t>(out.size()));
    put_u32(out, 12, static_cast<std::uint32_t>(text.size()));
    return out;
}

// Parses the file once with the compression extension hidden (and the
// compressed primitives' index accessors, which have no data before
// decompression, set aside) and checks every compressed primitive before the
// real parse decompresses it.
void check_draco(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> json, const uri_reader& read_uri,
                 bool is_glb)
{
    const std::string_view text(reinterpret_cast<const char*>(json.data()), json.size());
    if (text.find(draco_extension) == std::string_view::npos)
        return;
    nlohmann::json doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return; // the reader refuses the file itself
    const std::string key(draco_extension);
    const std::string hidden_key(draco_extension_hidden);
    std::map<std::pair<std::size_t, std::size_t>, int> indices;
    if (doc.contains("meshes") && doc["meshes"].is_array()) {
        auto& meshes = doc["meshes"];
        for (std::size_t m = 0; m < meshes.size(); ++m) {
            if (!meshes[m].is_object() || !meshes[m].contains("primitives") || !meshes[m]["primitives"].is_array())
                continue;
            auto& primitives = meshes[m]["primitives"];
            for (std::size_t p = 0; p < primitives.size(); ++p) {
                auto& primitive = primitives[p];
                if (!primitive.is_object() || !primitive.contains("extensions") ||
                    !primitive["extensions"].is_object() || !primitive["extensions"].contains(key))
                    continue;
                auto& extensions = primitive["extensions"];
                extensions[hidden_key] = std::move(extensions[key]);
                extensions.erase(key);
                int index = -1;
                if (primitive.contains("indices")) {
                    const auto& value = primitive["indices"];
                    if (!value.is_number_integer() || value.get<std::int64_t>() < 0 ||
                        value.get<std::int64_t>() > std::numeric_limits<int>::max())
                        fail("compressed primitive has invalid indices.");
                    index = value.get<int>();
                    primitive.erase("indices");
                }
                indices[{m, p}] = index;
            }
        }
    }
    if (indices.empty())
        return;

    tinygltf::Model model;
    parse(model, with_json(bytes, json, doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), is_glb),
          read_uri, is_glb);
    for (const auto& [at, index] : indices) {
        const auto& primitive = model.meshes.at(at.first).primitives.at(at.second);
        const auto ext = primitive.extensions.find(hidden_key);
        if (ext != primitive.extensions.end())
            check_draco_primitive(model, primitive, ext->second, index);
    }
}

} // namespace

uri_reader effect_uri_reader(std::string effect_folder, std::string model_name)
{
    const auto slash = model_name.find_last_of('/');
    std::string folder = slash == std::string::npos ? std::string() : model_name.substr(0, slash + 1);
    return [effect_folder = std::move(effect_folder),
            folder = std::move(folder)](const std::string& uri) -> std::optional<std::vector<std::uint8_t>> {
        try {
            return scoped_singleton<resource_manager>::instance().read_effect_resource(effect_folder, folder + uri);
        } catch (const std::exception&) {
            // The lookup has reported why (refused or missing); the parse
            // fails on the missing file.
            return std::nullopt;
        }
    };
}

tinygltf::Model parse_model(std::span<const std::uint8_t> bytes, const uri_reader& read_uri, container kind)
{
    import_tally tally;
    return parse_model(bytes, read_uri, kind, tally);
}

tinygltf::Model parse_model(std::span<const std::uint8_t> bytes, const uri_reader& read_uri, container kind,
                            import_tally& tally)
{
    const bool is_glb = kind == container::glb || (kind == container::detect && has_glb_magic(bytes));
    const auto json = json_part(bytes, is_glb);
    check_depth(json);
    check_draco(bytes, json, read_uri, is_glb);
    tinygltf::Model model;
    parse(model, bytes, read_uri, is_glb, tally);
    return model;
}

} // namespace zvl::gltf
