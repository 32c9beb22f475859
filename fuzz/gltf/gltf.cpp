// A model file of an effect, through every step the scene's loader runs on
// it: parse (images decoded), the least geometry it can hold (checked
// against what it packs to), decode, default materials, pack, bake with
// physics and the physics bones. External files read as missing; data URIs
// and GLB buffers are the model's own.
#include <zvl/renderer_common/gltf_import.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const zvl::gltf::uri_reader nothing = [](const std::string&) -> std::optional<std::vector<std::uint8_t>> {
        return std::nullopt;
    };
    try {
        zvl::gltf::model_import model(std::span<const std::uint8_t>(data, size), zvl::gltf::container::detect,
                                      nothing);
        if (!model.has_scene())
            return 0;
        // A loader refuses a model from this figure before it is decoded:
        // the packed geometry never holds less.
        const std::uint64_t least = model.least_geometry_bytes();
        model.decode("model.glb");
        model.add_default_records();
        const zvl::gltf::packed_mesh packed = model.pack();
        const std::uint64_t held = packed.vertices.size() * sizeof(zvl::gltf::packed_vertex) +
                                   packed.indices16.size() * 2 + packed.indices32.size() * 4;
        if (held < least)
            __builtin_trap();
        const auto baked = model.bake(true);
        const zvl::gltf::physics_bones bones = model.physics();
    } catch (const std::bad_alloc&) {
        throw; // memory without bound is a fault, not a refusal
    } catch (const std::exception&) {
    }
    return 0;
}
