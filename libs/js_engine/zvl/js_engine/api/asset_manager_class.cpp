/*
 * Makes the native asset manager interface callable from scripts as the class "AssetManager". A
 * single chain of rows pairs each script name with a wrapper built at compile time from a member
 * function's address. The rows cover creating assets, finding them and uploading mesh data.
 */
#include "zvl/js_engine/internal/api/asset_classes.hpp"

#include <zvl/interfaces/asset_manager.hpp>

namespace zvl {

// Renaming a native method breaks the build here, but the script names are plain strings: changing
// one compiles and breaks the scripts that call it. Create and find rows don't pair one to one:
// `findMesh` is the only mesh lookup beside `createStaticMesh` and `createDynamicMesh`, and
// `createSegmentationMask` has no find row of its own.
void register_asset_manager(js::bind::module& target)
{
    using interfaces::asset_manager;
    using js::bind::fwrapper;

    // create_hand has no row: hands come from the effect configuration.
    js::bind::class_registrar<asset_manager>(target, "AssetManager")
        .method("createImage", fwrapper<&asset_manager::create_image>{})
        .method("createSegmentationMask", fwrapper<&asset_manager::create_segmentation_mask>{})
        .method("createProceduralTexture", fwrapper<&asset_manager::create_procedural_texture>{})
        .method("createRenderTarget", fwrapper<&asset_manager::create_render_target>{})
        .method("createAudioTrack", fwrapper<&asset_manager::create_audio_track>{})
        .method("createFace", fwrapper<&asset_manager::create_face>{})
        .method("createMorph", fwrapper<&asset_manager::create_morph>{})
        .method("createStaticMesh", fwrapper<&asset_manager::create_static_mesh>{})
        .method("createDynamicMesh", fwrapper<&asset_manager::create_dynamic_mesh>{})
        .method("uploadMeshData", fwrapper<&asset_manager::upload_mesh_data>{})
        .method("createMaterial", fwrapper<&asset_manager::create_material>{})
        .method("createMaterialExt", fwrapper<&asset_manager::create_material_ext>{})
        .method("findImage", fwrapper<&asset_manager::find_image>{})
        .method("findRenderTarget", fwrapper<&asset_manager::find_render_target>{})
        .method("findAudioTrack", fwrapper<&asset_manager::find_audio_track>{})
        .method("findFace", fwrapper<&asset_manager::find_face>{})
        .method("findMorph", fwrapper<&asset_manager::find_morph>{})
        .method("findMesh", fwrapper<&asset_manager::find_mesh>{})
        .method("findMaterial", fwrapper<&asset_manager::find_material>{})
        .method("findHand", fwrapper<&asset_manager::find_hand>{})
        .method("createResource", fwrapper<&asset_manager::create_resource>{});
}

} // namespace zvl
