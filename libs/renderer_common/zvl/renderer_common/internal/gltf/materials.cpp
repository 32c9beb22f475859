/*
 * Turns the model's materials into records whose textures are keyed by slot name. Every material
 * gets a normal and an emissive slot, then either the specular-glossiness slots or the
 * metallic-roughness ones, with transmission considered only in the second case. All slots pass
 * through add into one slot_textures per conversion, which lets materials share results. Names are
 * made file safe first and unique second.
 */
#include "zvl/renderer_common/internal/gltf/materials.hpp"

#include <algorithm>
#include <string_view>

namespace zvl::gltf {

namespace {

constexpr std::string_view replaced_bytes = "!:?,.;-=+()[]{}|/@#$%^&*`~'\"\\";
constexpr std::string_view numero_sign = "\xE2\x84\x96";

// One texture request: the record key it is stored under, and the arguments add passes to
// slot_textures::make. A texture of -1 means the material names none.
struct slot {
    const char* key;
    int texture;
    glm::vec4 factor;
    bool force_red_max;
    bool srgb;
};

void add(material_record& record, slot_textures& textures, const slot& s)
{
    record.textures[s.key] = textures.make(s.texture, s.factor, s.force_red_max, s.srgb);
}

// factor with its first values replaced by the first (at most four) numbers.
glm::vec4 with_numbers(glm::vec4 factor, const std::vector<double>& numbers)
{
    // The cap keeps the index inside the vec4. A shorter list leaves the rest as the caller set
    // it: three emissive numbers keep w at 1.
    for (std::size_t i = 0; i < std::min<std::size_t>(numbers.size(), 4); ++i)
        factor[static_cast<glm::length_t>(i)] = static_cast<float>(numbers[i]);
    return factor;
}

// The result points into the material and lives no longer than it. An extension that is present
// but not an object is treated as absent.
const tinygltf::Value* extension(const tinygltf::Material& material, const char* name)
{
    const auto it = material.extensions.find(name);
    return it != material.extensions.end() && it->second.IsObject() ? &it->second : nullptr;
}

// The integer "index" of an object member, else -1.
int texture_index(const tinygltf::Value& object, const char* member)
{
    if (!object.Has(member))
        return -1;
    const tinygltf::Value& info = object.Get(member);
    if (!info.IsObject() || !info.Has("index") || !info.Get("index").IsInt())
        return -1;
    return info.Get("index").GetNumberAsInt();
}

// Replaces factor components with an array member of exactly `count`
// numbers; anything else leaves the factor.
void read_numbers(const tinygltf::Value& object, const char* member, std::size_t count, glm::vec4& factor)
{
    if (!object.Has(member))
        return;
    const tinygltf::Value& array = object.Get(member);
    if (!array.IsArray() || array.ArrayLen() != count)
        return;
    // All elements are checked before any is written, so an array such as [0.2, "x", 0.4] leaves
    // the factor whole instead of half replaced. count must not exceed 4, the size of the factor.
    for (std::size_t i = 0; i < count; ++i)
        if (!array.Get(static_cast<int>(i)).IsNumber())
            return;
    for (std::size_t i = 0; i < count; ++i)
        factor[static_cast<glm::length_t>(i)] = static_cast<float>(array.Get(static_cast<int>(i)).GetNumberAsDouble());
}

void convert_metallic_roughness(material_record& record, slot_textures& textures, const tinygltf::Material& m)
{
    const auto& pbr = m.pbrMetallicRoughness;
    add(record, textures,
        {"base_color", pbr.baseColorTexture.index, with_numbers(glm::vec4(1.f), pbr.baseColorFactor), false, true});
    // The factor follows glTF's channel layout, with roughness in green and metalness in blue. Red
    // carries occlusion only if the occlusion texture is the same one: with both at index 3 the
    // red flag is off, with occlusion at -1 it is on. If neither texture exists the indices are
    // equal and it stays off.
    add(record, textures,
        {"metallic_roughness", pbr.metallicRoughnessTexture.index,
         glm::vec4(1.f, float(pbr.roughnessFactor), float(pbr.metallicFactor), 1.f),
         pbr.metallicRoughnessTexture.index != m.occlusionTexture.index, false});
    record.type = material_type::metallic_roughness;

    // The extension adds a slot to the two made above and changes the type, whatever its factor
    // is.
    const tinygltf::Value* transmission = extension(m, "KHR_materials_transmission");
    if (transmission == nullptr)
        return;
    float t = 1.f;
    if (transmission->Has("transmissionFactor") && transmission->Get("transmissionFactor").IsNumber())
        t = static_cast<float>(transmission->Get("transmissionFactor").GetNumberAsDouble());
    add(record, textures,
        {"transmissive", texture_index(*transmission, "transmissionTexture"), glm::vec4(t, 1.f, 1.f, 1.f), false,
         true});
    record.type = material_type::transmissive;
}

void convert_spec_gloss(material_record& record, slot_textures& textures, const tinygltf::Value& ext)
{
    glm::vec4 diffuse(1.f);
    read_numbers(ext, "diffuseFactor", 4, diffuse);
    // Specular colour goes in the first three components and glossiness in the fourth, as in the
    // texture. A specularFactor of 0.2, 0.2, 0.2 with glossiness 0.5 gives (0.2, 0.2, 0.2, 0.5);
    // absent values stay 1.
    glm::vec4 spec_gloss(1.f);
    read_numbers(ext, "specularFactor", 3, spec_gloss);
    if (ext.Has("glossinessFactor") && ext.Get("glossinessFactor").IsNumber())
        spec_gloss[3] = static_cast<float>(ext.Get("glossinessFactor").GetNumberAsDouble());
    add(record, textures, {"diffuse", texture_index(ext, "diffuseTexture"), diffuse, false, true});
    add(record, textures, {"spec_gloss", texture_index(ext, "specularGlossinessTexture"), spec_gloss, false, true});
    record.type = material_type::spec_gloss;
}

} // namespace

std::string unique_names::claim(const std::string& name)
{
    if (taken_.insert(name).second)
        return name;
    std::uint64_t& suffix = next_suffix_.try_emplace(name, 1).first->second;
    // A suffixed name may itself have been claimed. After "Body" and "Body1", a second "Body"
    // tries "Body1", finds it taken and returns "Body2", leaving 3 as the next suffix to try.
    for (;; ++suffix) {
        std::string candidate = name + std::to_string(suffix);
        if (taken_.insert(candidate).second) {
            ++suffix;
            return candidate;
        }
    }
}

std::string file_safe_name(const std::string& name)
{
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        // The sign is matched as a whole before single bytes are looked at, so its three bytes
        // become one underscore. The replaced bytes are all ASCII and cannot match inside another
        // UTF-8 sequence.
        if (std::string_view(name).substr(i, numero_sign.size()) == numero_sign) {
            out.push_back('_');
            i += numero_sign.size();
            continue;
        }
        const char c = name[i++];
        out.push_back(replaced_bytes.find(c) != std::string_view::npos ? '_' : c);
    }
    return out;
}

std::vector<material_record> convert_materials(const tinygltf::Model& model)
{
    // A fresh tally means this overload counts its textures from zero, apart from any other import
    // work.
    import_tally tally;
    return convert_materials(model, tally);
}

std::vector<material_record> convert_materials(const tinygltf::Model& model, import_tally& tally)
{
    // Must outlive the loop, since textures are shared across materials and not just within one.
    slot_textures textures(model, tally);
    std::vector<material_record> records;
    records.reserve(model.materials.size());
    unique_names names;
    std::uint64_t unnamed = 0;
    for (const auto& m : model.materials) {
        material_record record;
        std::string name = file_safe_name(m.name);
        if (name.empty())
            name = "unnamed_mat_" + std::to_string(unnamed++);
        // Making names safe can make different ones equal: "a:b" and "a?b" both give "a_b", and
        // the second becomes "a_b1".
        record.name = names.claim(name);

        // In the usual normal map encoding this colour is the undisturbed normal: 0.5 * 2 - 1 = 0
        // and 1 * 2 - 1 = 1, so (0, 0, 1). It applies when the material has no normal texture or
        // the texture has no image.
        glm::vec4 normal_factor(0.5f, 0.5f, 1.f, 1.f);
        // The index test comes first so that -1 never reaches at(), which throws for an index past
        // the texture list.
        if (m.normalTexture.index >= 0 &&
            model.textures.at(static_cast<std::size_t>(m.normalTexture.index)).source >= 0) {
            const auto s = static_cast<float>(m.normalTexture.scale);
            normal_factor = glm::vec4(s, s, s, 1.f);
        }
        add(record, textures, {"normal", m.normalTexture.index, normal_factor, false, false});
        add(record, textures,
            {"emissive", m.emissiveTexture.index, with_numbers(glm::vec4(0.f, 0.f, 0.f, 1.f), m.emissiveFactor), false,
             true});

        // The specular-glossiness extension wins outright: when it is present, the material's
        // metallic-roughness values are not read.
        if (const tinygltf::Value* spec = extension(m, "KHR_materials_pbrSpecularGlossiness"))
            convert_spec_gloss(record, textures, *spec);
        else
            convert_metallic_roughness(record, textures, m);

        // Any other mode, including "OPAQUE", leaves the record's initial alpha_mode.
        if (m.alphaMode == "MASK")
            record.alpha_mode = "mask";
        else if (m.alphaMode == "BLEND")
            record.alpha_mode = "alpha";
        record.double_sided = m.doubleSided;
        records.push_back(std::move(record));
    }
    return records;
}

} // namespace zvl::gltf
