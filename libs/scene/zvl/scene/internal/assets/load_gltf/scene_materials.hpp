#pragma once

#include "zvl/scene/internal/assets/load_gltf/load_gltf.hpp"

#include <zvl/renderer_common/gltf_records.hpp>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace zvl::gltf_scene {

// Adds the slots a record's type expects and lacks (one-pixel defaults);
// with a transmissive record, creates the background attachment
// "zvl_transmission_background" and its render target "zvl_transmission_bg"
// unless the maps hold them already.
void add_default_slots(std::vector<gltf::material_record>& records, const gltf_destination& destination);

// The images one model's slots have made, by the texture they show.
using slot_images = std::unordered_map<const gltf::texture_record*, std::shared_ptr<interfaces::image>>;

// A texture image per slot of the record ("<record>_<slot>"), registered.
// Slots that share a texture (in this record or one before it in `made`)
// share one image, made and uploaded once and registered under each slot's
// name that was free; the first slot whose name an image already had
// uploads into that image. In `destination.images` every slot's name gives
// the shared image. A slot of other than 1, 2 or 4 components fails naming the image
// and `file_path`.
void upload_slot_images(const gltf::material_record& record, const gltf_destination& destination,
                        const std::string& file_path, slot_images& made);

// The record's scene material from the glTF shaders of its type ("_physics"
// vertex shader with use_physics), its default state, the sampler bindings
// of its type and "zvl_spec_aa_strength".
std::shared_ptr<interfaces::material> make_default_material(const gltf::material_record& record,
                                                            const gltf_destination& destination, bool use_physics);

} // namespace zvl::gltf_scene
