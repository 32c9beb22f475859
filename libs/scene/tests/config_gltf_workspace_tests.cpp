#include "config_test_support.hpp"
#include "gltf_load_support.hpp"

#include <zvl/renderer_common/gltf_import.hpp>
#include <zvl/interfaces/component.hpp>
#include <zvl/interfaces/mesh_instance.hpp>
#include <zvl/scene/internal/assets/meshes/mesh.hpp>
#include <zvl/scene/internal/render/fxr_renderer/builders/fxr_resources_manager.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace zvl;

// A format-1 reader that shows the import tables of the load it runs.
class workspace_reader final : public scene_json_deserializer_1 {
public:
    using scene_json_deserializer_1::load_mesh;
    using scene_json_deserializer_1::m_gltf_workspace;
    using scene_json_deserializer_1::scene_json_deserializer_1;
};

// Grid sides of the effect's models "a", "b" and "c", read in that order:
// the largest first, so the later ones decode in tables an earlier model
// filled.
constexpr std::size_t k_sides[] = {24, 6, 12};
constexpr const char* k_names[] = {"a", "b", "c"};

struct uploaded_mesh {
    std::int64_t handle = -1;
    std::vector<std::uint8_t> vertices;
    std::vector<std::uint8_t> indices;
};

class gltf_load_workspace : public test::config_fixture {
protected:
    gltf_load_workspace()
    {
        for (std::size_t i = 0; i < std::size(k_sides); ++i) {
            const std::vector<std::uint8_t> bytes = gltf::test::grid_glb(k_sides[i]);
            write(effect_folder() / (std::string(k_names[i]) + ".glb"), std::string(bytes.begin(), bytes.end()));
        }
    }

    void deserialize(const nlohmann::json& config)
    {
        steps.deserialize("file://" + effect_folder().string() + "/", config, scene, queue, script);
    }

    // The geometry the mesh handed to the render engine.
    uploaded_mesh uploaded(const std::string& name)
    {
        const auto mesh = std::dynamic_pointer_cast<assets::mesh>(steps.meshes().at(name));
        if (mesh == nullptr)
            throw std::logic_error(name + " is no mesh asset");
        assets_builder& builder = engine().get_assets_builder();
        const mesh_view& view =
            builder.get_resources_manager().get_mesh(static_cast<std::uint64_t>(mesh->render_handle()));
        // Index sources wait in the mesh builder's pool until the GPU build.
        return {mesh->render_handle(), builder.get_resources().vertex_sources.at(view.vertex_source).static_data,
                builder.get_backend_context().get_mesh_builder().index_source_pool().get(view.index_source).data};
    }

    workspace_reader steps{{320, 240}};
};

// The models of one load share their import tables; each still uploads the
// geometry it uploads when it is imported alone, in tables of its own.
TEST_F(gltf_load_workspace, models_of_one_load_upload_what_each_uploads_alone)
{
    deserialize(nlohmann::json::parse(R"({"scene": "s", "assets": {"meshes": {"a": "a.glb", "b": "b.glb",
                                                                              "c": "c.glb"}}})"));
    for (const char* name : k_names) {
        SCOPED_TRACE(name);
        // Outside a load the reader leaves each model its own tables.
        ASSERT_EQ(steps.m_gltf_workspace, nullptr);
        const std::string alone = std::string(name) + "_alone";
        steps.load_mesh(alone, std::string(name) + ".glb", {}, false);

        const uploaded_mesh shared = uploaded(name);
        const uploaded_mesh own = uploaded(alone);
        ASSERT_NE(shared.handle, own.handle);
        EXPECT_FALSE(shared.vertices.empty());
        EXPECT_EQ(shared.vertices, own.vertices);
        EXPECT_EQ(shared.indices, own.indices);
    }
}

// The tables are as large as the largest model: none outlives its load,
// whether the load ends or fails.
TEST_F(gltf_load_workspace, no_tables_outlive_the_load)
{
    deserialize(nlohmann::json::parse(R"({"scene": "s", "assets": {"meshes": {"a": "a.glb"}}})"));
    EXPECT_EQ(steps.m_gltf_workspace, nullptr);

    EXPECT_THAT(test::failure_text([&] {
                    deserialize(nlohmann::json::parse(
                        R"({"scene": "s", "assets": {"meshes": {"b": "b.glb", "c": "missing.glb"}}})"));
                }),
                ::testing::HasSubstr("Resource not found with specified URL: \"missing.glb\""));
    EXPECT_EQ(steps.meshes().count("b"), 1u);
    EXPECT_EQ(steps.m_gltf_workspace, nullptr);
}

// Entities that name one model, by any spelling of its path, show one
// import of it: the render engine gets its geometry once, and each entity
// still has a mesh of its own name and a mesh instance of its own on it.
TEST_F(gltf_load_workspace, entities_naming_one_model_show_one_import)
{
    const std::size_t meshes_before = engine().get_assets_builder().get_resources_manager().meshes.size();
    deserialize(nlohmann::json::parse(R"({"scene": "s", "layers": {"l": {}},
        "entities": {"e0": {"layer": "l", "components": {"mesh_instance": {"mesh": "a.glb"}}},
                     "e1": {"layer": "l", "components": {"mesh_instance": {"mesh": "./a.glb"}}},
                     "e2": {"layer": "l", "components": {"mesh_instance": {"mesh": "a.glb"}}},
                     "e3": {"layer": "l", "components": {"mesh_instance": {"mesh": "b.glb"}}}},
        "hierarchy": {"root": ["e0", "e1", "e2", "e3"]}})"));

    // a.glb and b.glb: one geometry each.
    EXPECT_EQ(engine().get_assets_builder().get_resources_manager().meshes.size() - meshes_before, 2u);
    const uploaded_mesh first = uploaded("e0_mesh");
    for (const char* entity : {"e0", "e1", "e2"}) {
        SCOPED_TRACE(entity);
        const std::string mesh_name = std::string(entity) + "_mesh";
        EXPECT_EQ(steps.meshes().at(mesh_name)->get_name(), mesh_name);
        EXPECT_EQ(uploaded(mesh_name).handle, first.handle);
        const auto instance = steps.components().at(mesh_name + "_mesh_instance")->as_mesh_instance();
        EXPECT_EQ(instance->get_mesh(), steps.meshes().at(mesh_name));
        for (const std::string& sub_geometry : instance->get_mesh()->get_sub_geometries())
            EXPECT_NE(instance->get_sub_geometry_material(sub_geometry), nullptr) << sub_geometry;
    }
    EXPECT_NE(steps.components().at("e0_mesh_mesh_instance"), steps.components().at("e1_mesh_mesh_instance"));
    EXPECT_NE(uploaded("e3_mesh").handle, first.handle);
}

} // namespace
