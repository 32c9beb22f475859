#pragma once

#include "zvl/js_engine/api/api_factories.hpp"
#include "zvl/js_engine/js_binder.hpp"

namespace zvl {

// Registration blocks of what an effect plays, draws with and deforms:
// sounds and videos, meshes and materials, lookup tables and masks, face
// and hand slots, morphs and the face-morphing components. Face morphings
// are made through the factories.
void register_media(js::bind::module& target);
void register_audio_track(js::bind::module& target);
void register_video(js::bind::module& target);
void register_face(js::bind::module& target);
void register_hand(js::bind::module& target);
void register_morphing(js::bind::module& target);
void register_beauty_morphing(js::bind::module& target);
void register_face_morphing(js::bind::module& target, const api_factories& factories);
void register_mesh(js::bind::module& target);
void register_material(js::bind::module& target);
void register_segmentation_mask(js::bind::module& target);
void register_weighted_lut(js::bind::module& target);

} // namespace zvl
