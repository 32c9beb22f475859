/*
 * Turns the bytes of a glTF or GLB file into a tinygltf model, supplying the reader's file access
 * and image decoding itself. parse_model finds the JSON, checks its nesting, takes the index
 * accessors off Draco-compressed primitives, runs the reader and then has decompress_draco restore
 * them. During the run the reader calls back into read_whole_file and load_image, which reach the
 * URI reader, the half-filled model and the image bookkeeping through one load_context. The
 * callbacks report errors as text, which parse then throws as a parse_error.
 */
#include "zvl/renderer_common/internal/gltf/parse.hpp"

#include "zvl/renderer_common/internal/gltf/draco.hpp"
#include "zvl/renderer_common/internal/gltf/image_sources.hpp"
#include "zvl/renderer_common/internal/gltf/limits.hpp"

#include <zvl/types/image_file.hpp>
#include <zvl/utils/resource_manager.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string_view>

namespace zvl::gltf {

namespace {

constexpr std::string_view draco_extension = "KHR_draco_mesh_compression";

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
    // A GLB opens with a 12-byte header and the first chunk's 8-byte header, so the JSON starts at
    // byte 20 and its length is stored at byte 12.
    if (bytes.size() < 20)
        return {};
    std::uint32_t length = 0;
    std::memcpy(&length, bytes.data() + 12, 4);
    // The subtraction cannot wrap, because the size is at least 20 here. After an empty result the
    // depth check and the search for compressed primitives find nothing, and the file goes to the
    // reader as it is.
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
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string and brackets inside strings stay uncounted.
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

// Handed to the reader's callbacks as their untyped user pointer. It owns nothing: what it points
// to belongs to parse or its caller.
struct load_context {
    const uri_reader* read_uri = nullptr;
    const tinygltf::Model* model = nullptr; // the model being filled
    image_sources* images = nullptr;
};

// Says yes to any name, so that a missing file is reported by read_whole_file, the one place that
// asks the URI reader.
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
    // The reader fills buffers and views before it loads images, so the view can be checked here,
    // before any of the image's bytes are looked at.
    if (in_buffer && context->model != nullptr) {
        const auto& views = context->model->bufferViews;
        const auto& buffers = context->model->buffers;
        if (static_cast<std::size_t>(image->bufferView) >= views.size())
            return refuse("buffer view out of range.");
        const auto& view = views[static_cast<std::size_t>(image->bufferView)];
        if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= buffers.size())
            return refuse("buffer out of range.");
        const std::size_t available = buffers[static_cast<std::size_t>(view.buffer)].data.size();
        // The offset is tested first so that the subtraction cannot wrap: with 100 bytes
        // available, offset 90 leaves room for a length of 10.
        if (view.byteOffset > available || view.byteLength > available - view.byteOffset)
            return refuse("buffer view reaches past its buffer.");
    }
    if (bytes == nullptr || size <= 0)
        return refuse("no data.");
    const std::span<const std::uint8_t> file(bytes, static_cast<std::size_t>(size));
    const std::size_t key = image_sources::key_of(file);
    // Comes before the pixel limits and the decoding, so a repeated image goes through neither.
    // The key is computed once and used again by add.
    if (context->images->share(index, file, key))
        return true;
    image_file_info info;
    try {
        info = read_image_file_info(file);
    } catch (const image_file_error&) {
        return refuse("unknown image format.");
    }
    // Dividing the limit avoids a product of width and height that could overflow; the product in
    // the next test is then known to be within the limit.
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
    // Reached only after decoding succeeded, so an image that failed is not registered as a source
    // for later ones.
    context->images->add(index, file, key, in_buffer, std::size_t{decoded.width} * decoded.height);
    return true;
}

// The reader checks a GLB's binary chunk against the file without the
// chunk's own 8-byte header, and so copies up to 8 bytes from past the end.
void check_binary_chunk(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < 20)
        return; // the reader refuses the file itself
    std::uint32_t json_length = 0;
    std::memcpy(&json_length, bytes.data() + 12, 4);
    const std::uint64_t chunk = 20ull + json_length;
    if (chunk + 8 > bytes.size())
        return; // no binary chunk, or the reader refuses its header
    std::uint32_t length = 0;
    std::memcpy(&length, bytes.data() + chunk, 4);
    // With a JSON length of 80 the chunk's header is at 100 and its data at 108. In a file of 128
    // bytes a length of 20 fits and 24 fails, though 100 + 24 would still lie inside the file.
    if (chunk + 8 + length > bytes.size())
        fail("binary chunk runs past the end of the file.");
}

void parse(tinygltf::Model& model, std::span<const std::uint8_t> bytes, const uri_reader& read_uri, bool is_glb,
           import_tally& tally)
{
    if (bytes.size() > std::numeric_limits<unsigned int>::max())
        fail("file too large.");
    if (is_glb)
        check_binary_chunk(bytes);
    image_sources images(tally);
    // The reader is given this address for its callbacks, so context and images are declared
    // before it and outlive it.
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
    // Runs once the reader is done, because the model's textures do not exist yet while load_image
    // is being called.
    images.share_textures(model);
}

void put_u32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) { std::memcpy(out.data() + at, &v, 4); }

// The file with its JSON replaced (a GLB keeps its binary chunk).
std::vector<std::uint8_t> with_json(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> json,
                                    std::string text, bool is_glb)
{
    if (!is_glb)
        return {text.begin(), text.end()};
    // GLB chunks are aligned to 4 bytes, and a JSON chunk is padded with spaces: 90 bytes become
    // 92.
    while (text.size() % 4 != 0)
        text.push_back(' ');
    // The offset at which the old JSON ends; json must point into bytes for the subtraction to
    // hold. With 100 bytes of JSON, copying resumes at 120.
    const std::size_t rest = static_cast<std::size_t>(json.data() - bytes.data()) + json.size();
    std::vector<std::uint8_t> out(bytes.begin(), bytes.begin() + 20);
    out.insert(out.end(), text.begin(), text.end());
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(rest), bytes.end());
    if (out.size() > std::numeric_limits<std::uint32_t>::max())
        fail("file too large.");
    // The first 20 bytes were copied with the old lengths, so the file's total at byte 8 and the
    // JSON chunk's length at byte 12 are written anew.
    put_u32(out, 8, static_cast<std::uint32_t>(out.size()));
    put_u32(out, 12, static_cast<std::uint32_t>(text.size()));
    return out;
}

// A compressed primitive's index accessor has no data until the stream is
// decoded, and the reader refuses an index accessor without data: the file
// is parsed with those accessors set aside (its JSON rewritten), and
// decompress_draco gives them back. Returns the file to parse and fills
// `compressed`.
std::vector<std::uint8_t> set_aside_compressed_indices(std::span<const std::uint8_t> bytes,
                                                       std::span<const std::uint8_t> json, bool is_glb,
                                                       std::vector<compressed_primitive>& compressed)
{
    const std::string_view text(reinterpret_cast<const char*>(json.data()), json.size());
    // A cheap search first: a file that does not mention the extension is not parsed twice.
    if (text.find(draco_extension) == std::string_view::npos)
        return {};
    // With exceptions turned off, malformed text gives a discarded value instead of a throw.
    nlohmann::json doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("meshes") || !doc["meshes"].is_array())
        return {}; // the reader refuses the file itself, or has nothing to decompress
    const std::string key(draco_extension);
    auto& meshes = doc["meshes"];
    for (std::size_t m = 0; m < meshes.size(); ++m) {
        if (!meshes[m].is_object() || !meshes[m].contains("primitives") || !meshes[m]["primitives"].is_array())
            continue;
        auto& primitives = meshes[m]["primitives"];
        for (std::size_t p = 0; p < primitives.size(); ++p) {
            auto& primitive = primitives[p];
            if (!primitive.is_object() || !primitive.contains("extensions") || !primitive["extensions"].is_object() ||
                !primitive["extensions"].contains(key))
                continue;
            int index = -1;
            if (primitive.contains("indices")) {
                const auto& value = primitive["indices"];
                // An unsigned value past the signed 64-bit range turns negative in the conversion
                // and is refused here as well.
                if (!value.is_number_integer() || value.get<std::int64_t>() < 0 ||
                    value.get<std::int64_t>() > std::numeric_limits<int>::max())
                    fail("compressed primitive has invalid indices.");
                // Read before the erase, which destroys what value refers to.
                index = value.get<int>();
                primitive.erase("indices");
            }
            // Recorded by mesh and primitive position, which the rewrite leaves unchanged, so the
            // entry still fits the parsed model. An index of -1 means the primitive named no index
            // accessor.
            compressed.push_back({m, p, index});
        }
    }
    if (compressed.empty())
        return {};
    // Invalid UTF-8 in strings is replaced, since dump would otherwise throw an exception of its
    // own.
    return with_json(bytes, json, doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), is_glb);
}

} // namespace

uri_reader effect_uri_reader(std::string effect_folder, std::string model_name)
{
    const auto slash = model_name.find_last_of('/');
    // The slash is kept: "models/hero.gltf" gives "models/", so the URI "skin.png" is looked up as
    // "models/skin.png".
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
    // A fresh tally, so nothing carries over from other calls; the overload below lets a caller
    // pass one tally to several.
    import_tally tally;
    return parse_model(bytes, read_uri, kind, tally);
}

tinygltf::Model parse_model(std::span<const std::uint8_t> bytes, const uri_reader& read_uri, container kind,
                            import_tally& tally)
{
    const bool is_glb = kind == container::glb || (kind == container::detect && has_glb_magic(bytes));
    const auto json = json_part(bytes, is_glb);
    // Must come before set_aside_compressed_indices, which may parse the same JSON.
    check_depth(json);
    std::vector<compressed_primitive> compressed;
    const std::vector<std::uint8_t> rewritten = set_aside_compressed_indices(bytes, json, is_glb, compressed);
    tinygltf::Model model;
    parse(model, compressed.empty() ? bytes : std::span<const std::uint8_t>(rewritten), read_uri, is_glb, tally);
    // Has to follow the parse, which builds the primitives that get their index accessors back.
    if (!compressed.empty())
        decompress_draco(model, compressed, tally);
    return model;
}

} // namespace zvl::gltf
