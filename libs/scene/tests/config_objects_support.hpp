#pragma once

// A configuration fixture whose reader shows the components, entities and
// meshes it registered, for the tests of the sections that build the
// scene's objects.

#include "config_test_support.hpp"

#include <zvl/interfaces/component.hpp>
#include <zvl/interfaces/entity.hpp>
#include <zvl/interfaces/mesh.hpp>
#include <zvl/scene/internal/entity/entity.hpp>

namespace zvl::test {

class object_reader : public scene_json_deserializer_2 {
public:
    using scene_json_deserializer_1::m_components;
    using scene_json_deserializer_1::m_entities;
    using scene_json_deserializer_1::m_faces;
    using scene_json_deserializer_1::m_hands;
    using scene_json_deserializer_1::m_legacy_entities;
    using scene_json_deserializer_1::m_legacy_onface_entities;
    using scene_json_deserializer_1::m_meshes;
    using scene_json_deserializer_1::m_morphs;
    using scene_json_deserializer_2::scene_json_deserializer_2;
};

class config_objects_fixture : public config_fixture {
public:
    void read(const std::string& text) { read_json(nlohmann::json::parse(text)); }
    void read_json(const nlohmann::json& config)
    {
        objects.deserialize("file://" + effect_folder().string() + "/", config, scene, queue, script);
    }
    // The text of the failure the read ends with.
    std::string read_failure(const std::string& text)
    {
        return failure_text([&] { read(text); });
    }

    // A built-in mesh registered in the reader under `name`, as the meshes
    // section registers one.
    std::shared_ptr<interfaces::mesh> register_builtin_mesh(const std::string& name, const std::string& builtin)
    {
        auto mesh = manager.create_static_mesh(name);
        manager.upload_mesh_data(mesh, "$builtin$" + builtin);
        objects.m_meshes.emplace(name, mesh);
        return mesh;
    }

    std::shared_ptr<zvl::entity> entity(const std::string& name) const
    {
        return std::dynamic_pointer_cast<zvl::entity>(objects.m_entities.at(name));
    }
    std::shared_ptr<interfaces::component> component(const std::string& name) const
    {
        return objects.m_components.at(name);
    }

    object_reader objects{{320, 240}};
};

// A fixture of its own for one case of a table.
struct config_objects_case final : config_objects_fixture {
    void TestBody() override {}
    using assets_fixture::effect_folder;
    using assets_fixture::write;
};

} // namespace zvl::test
