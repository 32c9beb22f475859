/*
 * Adapts a scene to the read-only interface that legacy scripts query. Each call reads the scene
 * afresh through a reference and caches nothing, so answers follow later resizes and asset
 * changes.
 */
#include "zvl/effect_player/internal/effect/legacy_scene_access.hpp"

#include <zvl/scene/asset_manager.hpp>
#include <zvl/scene/fxr_render_engine.hpp>
#include <zvl/scene/legacy_script_support.hpp>
#include <zvl/scene/scene.hpp>

#include <algorithm>

namespace zvl {

namespace {

class scene_access final : public scripting::legacy_scene_access {
public:
    explicit scene_access(scene& target) : m_scene(target) {}

    std::pair<std::uint32_t, std::uint32_t> drawing_area() const override
    {
        // Each side is raised to at least 1 on its own: an effect size of 0x720 is reported as
        // 1x720, so a caller may divide by either.
        const extent size = m_scene.render_engine().effect_size();
        return {std::max<std::uint32_t>(size.width, 1), std::max<std::uint32_t>(size.height, 1)};
    }

    std::vector<std::shared_ptr<interfaces::parameter>> global_parameters() const override
    {
        return global_block_parameters(m_scene);
    }

    std::optional<interfaces::mat4x4> world_matrix(const std::shared_ptr<interfaces::entity>& entity) const override
    {
        return entity_world_matrix(entity);
    }

    std::vector<std::shared_ptr<interfaces::image>> images() const override
    {
        std::vector<std::shared_ptr<interfaces::image>> all;
        // A scene without an asset manager gives an empty list. The names are dropped, and the
        // list shares ownership of the images it holds.
        if (const asset_manager* assets = m_scene.assets())
            for (const auto& [name, image] : assets->images())
                all.push_back(image);
        return all;
    }

private:
    scene& m_scene;
};

} // namespace

std::shared_ptr<const scripting::legacy_scene_access> make_legacy_scene_access(scene& target)
{
    return std::make_shared<scene_access>(target);
}

} // namespace zvl
