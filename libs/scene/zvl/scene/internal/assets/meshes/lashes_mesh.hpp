#pragma once

#include "zvl/scene/internal/assets/meshes/mesh.hpp"

namespace zvl::assets {

// False eyelashes on the face tracked by the nearest face-tracker ancestor:
// every frame the 700 vertices (position, texture coordinates, length
// vector; 32 bytes each) are rebuilt from the face's fitted vertices along
// both lids of both eyes and written to the GPU. Outside a face-tracker
// subtree, or without a complete fitted face, the previous vertices stay.
// Allocates nothing per frame. Render thread.
class lashes_mesh final : public mesh {
public:
    using mesh::mesh;
    ~lashes_mesh() override;

    void update(interfaces::scene& scene, frame_data& frame,
                const std::shared_ptr<interfaces::entity>& entity) override;
};

} // namespace zvl::assets
