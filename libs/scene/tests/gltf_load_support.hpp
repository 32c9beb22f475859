/*
 * Builds small glTF models in memory and runs load_gltf on them against a throwaway effect.
 * triangle_model gathers materials, meshes, nodes and animations, then serialises them;
 * write_model stores those bytes in the effect folder, and load names the stored file, after which
 * a test can inspect the fixture's maps. Content has to be added before serialising, because the
 * scene is put together from the nodes known at that moment.
 */
#pragma once

// A temporary effect with the glTF shaders among its resources, the maps a
// configuration hands to load_gltf, and small models built in code.

#include "../../renderer_common/tests/gltf_builder.hpp"
#include "assets_test_support.hpp"

#include <zvl/scene/internal/assets/load_gltf/load_gltf.hpp>

#include <zvl/interfaces/attachment.hpp>
#include <zvl/interfaces/component.hpp>
#include <zvl/interfaces/mesh.hpp>
#include <zvl/interfaces/mesh_instance.hpp>
#include <zvl/interfaces/parameter.hpp>
#include <zvl/interfaces/render_target.hpp>
#include <zvl/interfaces/texture.hpp>

#include <nlohmann/json.hpp>

namespace zvl::test {

class gltf_load_fixture : public assets_fixture {
protected:
    gltf_load_fixture()
    {
        // Each base name yields three stub files, so "gltf" gives gltf.vert, gltf_physics.vert and
        // gltf.frag; there is no separate physics fragment shader.
        for (const char* base : {"gltf", "gltf_spec_gloss", "gltf_transmissive"}) {
            const auto folder = resource_folder() / "zvl_shaders/zvl/lib";
            write(folder / (std::string(base) + ".vert"), "void main() {}\n");
            write(folder / (std::string(base) + "_physics.vert"), "void main() {}\n");
            write(folder / (std::string(base) + ".frag"), "void main() {}\n");
        }
    }

    void write_model(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        // The iterator pair carries the length, so zero bytes inside a binary model survive the
        // conversion to a string.
        write(effect_folder() / name, std::string(bytes.begin(), bytes.end()));
    }

    // The mesh name also prefixes the component's key: "hero" is found in components as
    // "hero_mesh_instance".
    void load(const std::string& path, const nlohmann::json& configs = nlohmann::json::object(),
              std::vector<std::string> material_names = {}, bool use_physics = false,
              const std::string& mesh_name = "hero")
    {
        load_gltf(destination, configs, {path, mesh_name, std::move(material_names), use_physics});
    }

    named_objects<interfaces::mesh> meshes;
    named_objects<interfaces::image> images;
    named_objects<interfaces::material> materials;
    named_objects<interfaces::component> components;
    named_objects<interfaces::render_target> render_targets;
    // Has to stay below the maps: members are initialised in declaration order, and this one is
    // built from them.
    gltf_destination destination{manager, context, meshes, images, materials, components, render_targets};
};

// One triangle per primitive; each primitive's material index as given.
struct triangle_model {
    gltf::test::model_builder b;
    // Written into the buffer once and shared by every primitive; b must be declared first because
    // this initialiser calls it.
    int positions = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, TINYGLTF_TYPE_VEC3);

    tinygltf::Primitive primitive(int material) const
    {
        tinygltf::Primitive p;
        p.attributes["POSITION"] = positions;
        // An index from add_material or add_transmissive, or -1, which tinygltf treats as no
        // material.
        p.material = material;
        return p;
    }

    int add_material(const std::string& name, const std::string& alpha_mode = "OPAQUE", bool double_sided = false)
    {
        tinygltf::Material m;
        m.name = name;
        m.alphaMode = alpha_mode;
        m.doubleSided = double_sided;
        b.model.materials.push_back(m);
        return static_cast<int>(b.model.materials.size() - 1);
    }

    int add_transmissive(const std::string& name)
    {
        const int index = add_material(name);
        tinygltf::Value::Object transmission;
        transmission["transmissionFactor"] = tinygltf::Value(0.5);
        b.model.materials[static_cast<std::size_t>(index)].extensions["KHR_materials_transmission"] =
            tinygltf::Value(transmission);
        // glTF requires an extension used anywhere in the model to be listed at the top level too.
        b.model.extensionsUsed.push_back("KHR_materials_transmission");
        return index;
    }

    // One node whose mesh has one primitive per material index.
    void add_mesh_node(const std::vector<int>& primitive_materials)
    {
        tinygltf::Mesh mesh;
        for (int material : primitive_materials)
            mesh.primitives.push_back(primitive(material));
        b.model.meshes.push_back(mesh);
        nodes.push_back(b.add_node(static_cast<int>(b.model.meshes.size() - 1)));
    }

    // One node whose mesh has one primitive of the material, with one morph
    // target moving every position and normal by +z.
    void add_morphed_node(int material)
    {
        tinygltf::Primitive p = primitive(material);
        // One +z offset for each of the three vertices; positions and normals share this accessor.
        const int offsets = b.floats({0, 0, 1, 0, 0, 1, 0, 0, 1}, TINYGLTF_TYPE_VEC3);
        p.targets.push_back({{"POSITION", offsets}, {"NORMAL", offsets}});
        nodes.push_back(b.add_node(b.add_mesh(p)));
    }

    // An animation of the first node's translation through the given keys
    // (times in seconds, one vec3 a key).
    void add_translation_animation(const std::string& name, const std::vector<float>& times,
                                   const std::vector<float>& translations)
    {
        tinygltf::Animation animation;
        animation.name = name;
        tinygltf::AnimationSampler sampler;
        // Keys pair up by position, so two times need six translation floats.
        sampler.input = b.floats(times, TINYGLTF_TYPE_SCALAR);
        sampler.output = b.floats(translations, TINYGLTF_TYPE_VEC3);
        animation.samplers.push_back(sampler);
        tinygltf::AnimationChannel channel;
        channel.sampler = 0;
        // Index into the model's nodes, so at least one node must exist by the time the model is
        // serialised.
        channel.target_node = 0;
        channel.target_path = "translation";
        animation.channels.push_back(channel);
        b.model.animations.push_back(animation);
    }

    std::vector<std::uint8_t> glb()
    {
        finish();
        return b.glb();
    }
    std::vector<std::uint8_t> json()
    {
        finish();
        return b.json();
    }

    std::vector<int> nodes;

private:
    void finish()
    {
        // A scene the test added itself is kept, and serialising twice does not add a second one.
        // Nodes added after the first call therefore stay out of the scene.
        if (b.model.scenes.empty())
            b.add_scene(nodes);
    }
};

} // namespace zvl::test
