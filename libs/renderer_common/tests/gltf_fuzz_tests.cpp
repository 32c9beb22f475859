/*
 * Feeds randomly damaged glTF files to the import and passes when each attempt ends in a result or
 * a std::exception. rich_model builds one model that serves as two seeds, GLB and JSON, and a
 * Draco-compressed quad is the third. mutate edits a copy of a seed, using mutate_number on JSON
 * text, and decode_all runs the import steps on the outcome. One random generator is handed
 * through all the edits, so an added or removed draw changes every input that follows it.
 */
#include "gltf_builder.hpp"

#include <zvl/renderer_common/internal/gltf/animations.hpp>
#include <zvl/renderer_common/internal/gltf/materials.hpp>
#include <zvl/renderer_common/internal/gltf/meshes.hpp>
#include <zvl/renderer_common/internal/gltf/parse.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>

namespace zvl::gltf {
namespace {

// Everything the import decodes from one file; failures are exceptions.
void decode_all(const std::vector<std::uint8_t>& file)
{
    // The order follows the data: skins look up their joints in the hierarchy, meshes refer to
    // skins, and animations need the hierarchy again.
    const auto model = parse_model(file);
    const auto root = build_hierarchy(model);
    const auto skins = read_skins(model, root);
    const auto meshes = load_meshes(model, skins, [](std::string) {});
    const auto animations = read_animations(model, root, [](std::string) {});
    const auto materials = convert_materials(model);
    // The large root scale reaches the nodes only through update_world_matrices, so the matrix
    // update also runs on whatever transforms the damaged file held.
    root->scale = glm::vec3(1000.f);
    update_world_matrices(*root);
}

// A skinned, animated, textured model with morph targets and a sparse
// accessor: every decoding path has something to read.
test::model_builder rich_model()
{
    test::model_builder b;
    tinygltf::Primitive p;
    p.attributes["POSITION"] = b.floats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, TINYGLTF_TYPE_VEC3);
    p.attributes["NORMAL"] = b.floats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, TINYGLTF_TYPE_VEC3);
    p.attributes["TEXCOORD_0"] =
        b.add_accessor<std::uint16_t>({0, 0, 65535, 0, 65535, 65535, 0, 65535}, TINYGLTF_TYPE_VEC2, 5123, true);
    p.attributes["JOINTS_0"] =
        b.add_accessor<std::uint8_t>({0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, TINYGLTF_TYPE_VEC4, 5121);
    // The first vertex has 128 + 127 = 255, so its normalised weights add up to 1, as the single
    // 255 does for the other three.
    p.attributes["WEIGHTS_0"] = b.add_accessor<std::uint8_t>({128, 127, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0},
                                                             TINYGLTF_TYPE_VEC4, 5121, true);
    p.indices = b.add_accessor<std::uint16_t>({0, 1, 2, 0, 2, 3}, TINYGLTF_TYPE_SCALAR, 5123);
    const int displacement = b.floats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, TINYGLTF_TYPE_VEC3);
    p.targets.push_back({{"POSITION", displacement}, {"NORMAL", displacement}});
    // Only an index is stored, so the material it names can be added to the model further down.
    p.material = 0;
    const int mesh = b.add_mesh(p);

    // The child is added before its parent because add_node takes the child indices. The nodes end
    // up as 0 joint1, 1 joint0, 2 skinned and 3 rigid, which the literal subscripts below depend
    // on.
    const int joint1 = b.add_node();
    b.model.nodes[0].translation = {0, 1, 0};
    const int joint0 = b.add_node(-1, -1, {joint1});
    b.model.nodes[1].rotation = {0, 0, 0.70710677, 0.70710677};
    const int skinned = b.add_node(mesh, 0);
    const int rigid = b.add_node(mesh);
    b.model.nodes[3].matrix = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
    b.add_scene({joint0, skinned, rigid});
    tinygltf::Skin skin;
    skin.joints = {joint0, joint1};
    std::vector<float> ibm(32, 0.f);
    for (int i = 0; i < 8; ++i)
        ibm[std::size_t(i * 5 % 16 + (i / 4) * 16)] = 1.f;
    skin.inverseBindMatrices = b.floats(ibm, TINYGLTF_TYPE_MAT4);
    b.model.skins.push_back(skin);

    // A sparse translation output: three keys, the middle one replaced.
    tinygltf::AnimationSampler s;
    s.input = b.floats({0.f, 0.5f, 1.f}, TINYGLTF_TYPE_SCALAR);
    s.output = b.floats({0, 0, 0, 1, 1, 1, 2, 2, 2}, TINYGLTF_TYPE_VEC3);
    // This reference points into the accessor vector. Adding another accessor can move the
    // vector's storage, so the sparse fields are filled in before the next call to floats.
    auto& out = b.model.accessors[static_cast<std::size_t>(s.output)];
    out.sparse.isSparse = true;
    out.sparse.count = 1;
    // With a count of 1 and byte-sized indices only the first byte, key 1, is read; the other
    // three pad the view to four bytes.
    out.sparse.indices.bufferView = b.add_view(std::vector<std::uint8_t>{1, 0, 0, 0}.data(), 4);
    out.sparse.indices.componentType = 5121;
    out.sparse.indices.byteOffset = 0;
    out.sparse.values.byteOffset = 0;
    const std::vector<float> replacement{5, 5, 5};
    out.sparse.values.bufferView = b.add_view(replacement.data(), 12);
    tinygltf::AnimationSampler r;
    r.input = s.input;
    // The keys are x, y, z, w quaternions for turns of 0, 90 and 180 degrees about z, on the same
    // three times as the translation.
    r.output = b.floats({0, 0, 0, 1, 0, 0, 0.70710677f, 0.70710677f, 0, 0, 1, 0}, TINYGLTF_TYPE_VEC4);
    tinygltf::Animation a;
    a.name = "wave";
    a.samplers = {s, r};
    tinygltf::AnimationChannel c;
    c.sampler = 0;
    c.target_node = joint1;
    c.target_path = "translation";
    a.channels.push_back(c);
    // push_back stored a copy of the channel, so changing c here leaves the translation channel
    // alone, and the target node carries over to the rotation channel.
    c.sampler = 1;
    c.target_path = "rotation";
    a.channels.push_back(c);
    b.model.animations.push_back(a);

    b.add_png_texture(test::png(2, 2, 4, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 9}));
    b.add_png_texture(test::png16(1, 2, 2, {100, 65535, 50000, 0}));
    tinygltf::Material m;
    // The literal is split because a hex escape takes in every hex digit after it: written in one
    // piece, the 1 would become part of \x96.
    m.name = "skin\xE2\x84\x96"
             "1";
    m.pbrMetallicRoughness.baseColorTexture.index = 0;
    m.pbrMetallicRoughness.baseColorFactor = {1, 0.5, 0.5, 1};
    m.pbrMetallicRoughness.metallicRoughnessTexture.index = 1;
    m.normalTexture.index = 1;
    m.emissiveTexture.index = 0;
    b.model.materials.push_back(m);
    return b;
}

// Replaces one number of the JSON text with a value from the edges of the
// ranges a reader must survive.
void mutate_number(std::string& text, std::mt19937& rng)
{
    static const char* values[] = {"-1",           "0",          "1",           "2",    "3",   "255",
                                   "65536",        "4294967295", "-2147483648", "1e30", "0.5", "1e-40",
                                   "999999999999", "16",         "80",          "5130", "5127"};
    // Collects the places where a number begins. In "0.5" only the 0 counts and in "VEC3" nothing
    // does, while the 0 of "TEXCOORD_0" counts because an underscore is not alphanumeric, so
    // attribute names can change too. A negative number is passed over, since its first digit
    // follows a minus sign.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (std::isdigit(static_cast<unsigned char>(text[i])) &&
            (i == 0 ||
             !(std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '.' || text[i - 1] == '-')))
            starts.push_back(i);
    // Without this return, the remainder by starts.size() below would divide by zero.
    if (starts.empty())
        return;
    const std::size_t at = starts[rng() % starts.size()];
    std::size_t end = at;
    while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.' ||
                                 text[end] == 'e' || text[end] == '-'))
        ++end;
    // The new value may be longer or shorter than the old one, which is why this edit is kept to
    // plain JSON text: a GLB stores the lengths of its chunks.
    text.replace(at, end - at, values[rng() % std::size(values)]);
}

// Applies one to four random edits to a copy of the seed. For JSON the four kinds are equally
// likely. A GLB skips the first kind and falls through to the last branch, so half of its edits
// overwrite a digit.
std::vector<std::uint8_t> mutate(const std::vector<std::uint8_t>& seed, bool glb, std::mt19937& rng)
{
    std::vector<std::uint8_t> out = seed;
    const int edits = 1 + static_cast<int>(rng() % 4);
    // The emptiness test protects the remainder by out.size() in the loop body.
    for (int e = 0; e < edits && !out.empty(); ++e) {
        const auto kind = rng() % 4;
        const std::size_t at = rng() % out.size();
        if (kind == 0 && !glb) {
            std::string text(out.begin(), out.end());
            mutate_number(text, rng);
            out.assign(text.begin(), text.end());
        } else if (kind == 1) {
            out[at] = static_cast<std::uint8_t>(rng());
        } else if (kind == 2) {
            // Flips exactly one bit: a draw of 3 gives the mask 8 and turns 0x41 into 0x49.
            out[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        } else {
            // A GLB's JSON numbers are mutated in place, keeping its chunk sizes.
            std::size_t p = at;
            // The search runs forward from a random position and may end in the binary chunk,
            // where any byte from 0x30 to 0x39 passes for a digit. If no digit follows, this edit
            // changes nothing.
            while (p < out.size() && !std::isdigit(out[p]))
                ++p;
            if (p < out.size())
                out[p] = static_cast<std::uint8_t>('0' + rng() % 10);
        }
    }
    return out;
}

// Random edits of valid files, for a bounded time: every input must end in
// a result or an exception, never in a crash or a sanitizer report.
TEST(GltfFuzz, MutatedFilesNeverCrashTheImport)
{
    const test::model_builder rich = rich_model();
    // The JSON text has to stay at index 1, because the loop below treats each other index as a
    // GLB.
    const std::vector<std::vector<std::uint8_t>> seeds{rich.glb(), rich.json(), test::draco_quad(true)};
    // The undamaged seeds must decode first. If one did not, its mutants would mostly be rejected
    // for the same reason and the loop would still pass.
    for (const auto& seed : seeds)
        ASSERT_NO_THROW(decode_all(seed));

    // A fixed seed repeats the same sequence of inputs on each run; only the deadline can change
    // how far the sequence gets.
    std::mt19937 rng(20261214);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::size_t runs = 0;
    std::size_t decoded = 0;
    std::FILE* quiet = std::freopen("/dev/null", "w", stderr); // failure reports are expected by the thousand
    for (; runs < 20000 && std::chrono::steady_clock::now() < deadline; ++runs) {
        const std::size_t which = runs % seeds.size();
        const auto input = mutate(seeds[which], which != 1, rng);
        // Only std::exception counts as a proper refusal. Anything else thrown leaves the loop and
        // fails the test.
        try {
            decode_all(input);
            ++decoded;
        } catch (const std::exception&) {
        }
    }
    (void)quiet;
    std::printf("%zu mutated files, %zu decoded without error\n", runs, decoded);
    // Guards against a pass that proves little: if decoding were so slow that the deadline came
    // within the first 100 runs, the test fails.
    EXPECT_GT(runs, 100u);
}

} // namespace
} // namespace zvl::gltf
