#pragma once

// A root entity, a "zvl_ANIM_" parameter array and a rig mesh over the
// recording engine, for the tests of what animated instances upload.

#include "assets_test_support.hpp"

#include <zvl/scene/internal/assets/meshes/mesh.hpp>
#include <zvl/scene/internal/entity/entity.hpp>
#include <zvl/scene/internal/render/fxr_renderer/builders/assets_builder.hpp>
#include <zvl/scene/internal/render/fxr_renderer/builders/parameters/parameters_builder.hpp>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace zvl::test {

class animated_rig_fixture : public assets_fixture {
protected:
    // `elements` entries of "zvl_ANIM_"; the rig is loaded from `data`.
    animated_rig_fixture(std::uint64_t elements, skinned_mesh_data data) : root(make_entity("root"))
    {
        params_list_description anim;
        anim.name = "zvl_ANIM_";
        anim.is_array = true;
        anim.array_type = 0;
        anim.array_size = elements;
        list = r.engine.get_assets_builder().get_backend_context().get_parameters_builder().add_params_list(anim);
        rig = std::dynamic_pointer_cast<assets::mesh>(manager.create_static_mesh("rig"));
        rig->upload_data("rig.zskm", data);
    }

    // The values written to element i of "zvl_ANIM_" since the last clear.
    std::vector<std::array<float, 4>> written(std::uint64_t element)
    {
        const std::uint32_t uniform =
            r.engine.get_assets_builder().get_resources_manager().get_params_list(list).entries.at(element).uniform;
        std::vector<std::array<float, 4>> values;
        for (const auto& write : r.gpu->uniforms)
            if (write.uniform == uniform) {
                std::array<float, 4> v{};
                std::memcpy(v.data(), write.bytes.data(), sizeof v);
                values.push_back(v);
            }
        return values;
    }

    std::shared_ptr<entity> root;
    std::uint64_t list = 0;
    std::shared_ptr<assets::mesh> rig;
};

} // namespace zvl::test
