// The updaters' depth-first walk over an entity tree against a flat loop
// over the same entities: the walk should cost little more than the loop
// and allocate nothing per node.

#include "zvl/scene/internal/entity/entity.hpp"
#include "zvl/scene/internal/entity/entity_walk.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int entity_count = 1000;

struct scene_tree {
    std::shared_ptr<zvl::entity> root = zvl::make_entity("root");
    std::vector<std::shared_ptr<zvl::entity>> flat;

    // Four children per node, filled breadth first, as effects nest a few
    // levels of groups.
    scene_tree()
    {
        std::vector<std::shared_ptr<zvl::entity>> parents{root};
        for (int i = 0; i < entity_count; ++i) {
            auto e = zvl::make_entity("e");
            e->set_active(i % 7 != 0);
            parents[static_cast<std::size_t>(i / 4)]->add_child(e);
            parents.push_back(e);
            flat.push_back(e);
        }
    }
};

void entity_walk_depth_first(benchmark::State& state)
{
    scene_tree tree;
    for (auto _ : state) {
        int active = 0;
        zvl::for_each_descendant(*tree.root, [&active](zvl::entity& e) { active += e.is_active() ? 1 : 0; });
        benchmark::DoNotOptimize(active);
    }
    state.SetItemsProcessed(state.iterations() * entity_count);
}
BENCHMARK(entity_walk_depth_first);

void entity_loop_over_vector(benchmark::State& state)
{
    scene_tree tree;
    for (auto _ : state) {
        int active = 0;
        for (auto& e : tree.flat)
            active += e->is_active() ? 1 : 0;
        benchmark::DoNotOptimize(active);
    }
    state.SetItemsProcessed(state.iterations() * entity_count);
}
BENCHMARK(entity_loop_over_vector);

} // namespace
