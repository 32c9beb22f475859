/*
 * Turns the node lists of a parsed glTF model into an owned tree with local transforms and world
 * matrices, and walks, updates and searches that tree. A builder first checks the child links of
 * the whole model, then recurses from each starting node, making a parent and its world matrix
 * before its children. Children are owned through shared pointers and point back through weak
 * ones, so a parent must be kept alive by its holder for its world matrix to count. Walks and
 * teardown use explicit stacks; only building recurses, under a depth limit.
 */
#include "zvl/renderer_common/internal/gltf/hierarchy.hpp"

#include "zvl/renderer_common/internal/renderer_common_errors.hpp"
#include "zvl/renderer_common/internal/gltf/limits.hpp"

#include <zvl/renderer_common/internal/decompose_matrix.hpp>

#include <stdexcept>

namespace zvl::gltf {

namespace {

// Element i of a list, with the range failure the import reports for node
// and scene look-ups.
template <class T>
const T& element(const std::vector<T>& list, std::size_t i)
{
    // A negative glTF index cast to size_t becomes huge, so this one comparison refuses it too.
    if (i >= list.size())
        throw std::out_of_range("vector");
    return list[i];
}

// Shared state of one build: refuses cycles, several parents and trees past
// the limits before any recursion could run away.
class builder {
public:
    explicit builder(const tinygltf::Model& model) : model_(model), on_path_(model.nodes.size(), false)
    {
        // Counts the parents of each node over the whole model, including nodes no scene reaches.
        // A child listed twice by the same node also counts as two. Being listed by a scene does
        // not count.
        std::vector<std::uint32_t> parents(model.nodes.size(), 0);
        for (const auto& node : model.nodes) {
            for (int child : node.children) {
                if (child < 0 || static_cast<std::size_t>(child) >= model.nodes.size())
                    throw std::out_of_range("vector");
                if (++parents[static_cast<std::size_t>(child)] > 1)
                    errors::raise(errors::node_several_parents);
            }
        }
    }

    std::shared_ptr<hierarchical_node> make(const tinygltf::Node& node,
                                            const std::shared_ptr<hierarchical_node>& parent, std::size_t depth)
    {
        // Counted over the builder's life, so all scene roots share one limit, and checked before
        // anything is allocated for the node.
        if (++made_ > limits::hierarchy_nodes)
            errors::raise(errors::hierarchy_too_large);
        if (depth > limits::hierarchy_depth)
            errors::raise(errors::hierarchy_too_deep);
        // Only nodes stored in the model's list have a slot in on_path_. A node passed in from
        // elsewhere goes unmarked, but its descendants come from the list and are still checked.
        const std::size_t self = static_cast<std::size_t>(&node - model_.nodes.data());
        const bool in_model = self < model_.nodes.size();
        if (in_model) {
            // The parent count alone misses a loop: node 0 with child 0 has just one parent. If
            // the scene lists node 0, the second visit finds it marked here.
            if (on_path_[self])
                errors::raise(errors::node_cycle);
            on_path_[self] = true;
        }

        auto made = std::make_shared<hierarchical_node>();
        made->parent = parent;
        glm::vec3 translation(0.f);
        glm::vec3 scale(1.f);
        glm::quat rotation(1.f, 0.f, 0.f, 0.f);
        if (node.matrix.size() == 16) {
            glm::mat4 m;
            // glTF matrices are column-major like glm's: element 12 lands in m[3][0], the x of the
            // translation.
            for (int i = 0; i < 16; ++i)
                m[i / 4][i % 4] = static_cast<float>(node.matrix[static_cast<std::size_t>(i)]);
            glm::vec3 skew;
            glm::vec4 perspective;
            glm::vec3 s;
            glm::quat r;
            glm::vec3 t;
            // When decomposition fails the identity defaults stay. Skew and perspective are
            // dropped, as a node stores neither.
            if (decompose_matrix(m, s, r, t, skew, perspective)) {
                scale = s;
                rotation = r;
                translation = t;
            }
        }
        // Explicit properties replace the matrix's parts one by one; an absent one keeps what the
        // matrix gave.
        if (!node.translation.empty())
            translation = glm::vec3(float(element(node.translation, 0)), float(element(node.translation, 1)),
                                    float(element(node.translation, 2)));
        if (!node.scale.empty())
            scale =
                glm::vec3(float(element(node.scale, 0)), float(element(node.scale, 1)), float(element(node.scale, 2)));
        if (!node.rotation.empty()) {
            // Set by name because glTF stores x, y, z, w while the glm constructor used above
            // takes w first.
            rotation.x = float(element(node.rotation, 0));
            rotation.y = float(element(node.rotation, 1));
            rotation.z = float(element(node.rotation, 2));
            rotation.w = float(element(node.rotation, 3));
        }
        made->translation = translation;
        made->scale = scale;
        made->rotation = rotation;
        // Must come before the children are made, since each multiplies by this node's world
        // matrix.
        update_world_matrix(*made);
        made->name = node.name;

        for (int c : node.children) {
            const auto& child = element(model_.nodes, static_cast<std::size_t>(c));
            auto child_node = make(child, made, depth + 1);
            child_node->index = c;
            made->children.push_back(std::move(child_node));
        }
        // Unmarking leaves only current ancestors marked, so a scene may list a node again, giving
        // a second object, without it passing for a cycle.
        if (in_model)
            on_path_[self] = false;
        return made;
    }

private:
    const tinygltf::Model& model_;
    std::vector<bool> on_path_;
    std::size_t made_ = 0;
};

} // namespace

hierarchical_node::~hierarchical_node()
{
    // Move grandchildren up into a local list so that destroying a long
    // chain takes a loop instead of one stack frame per level.
    std::vector<std::shared_ptr<hierarchical_node>> pending = std::move(children);
    while (!pending.empty()) {
        std::shared_ptr<hierarchical_node> node = std::move(pending.back());
        pending.pop_back();
        // A node someone else still holds keeps its children. For a sole reference, the children
        // move to the list first, so its own destructor finds nothing to descend into.
        if (node && node.use_count() == 1) {
            for (auto& c : node->children)
                pending.push_back(std::move(c));
            node->children.clear();
        }
    }
}

std::shared_ptr<hierarchical_node> build_hierarchy(const tinygltf::Model& model)
{
    auto root = std::make_shared<hierarchical_node>();
    const auto& scene = element(model.scenes, 0);
    builder b(model);
    for (int i : scene.nodes) {
        const auto& node = element(model.nodes, static_cast<std::size_t>(i));
        // Scene nodes start at depth 1; the synthetic root counts towards neither limit.
        auto made = b.make(node, root, 1);
        made->index = i;
        root->children.push_back(std::move(made));
    }
    return root;
}

std::shared_ptr<hierarchical_node> make_node(const tinygltf::Model& model, const tinygltf::Node& node,
                                             const std::shared_ptr<hierarchical_node>& parent)
{
    builder b(model);
    // The result keeps index -1, as only the caller knows its index; its descendants get theirs.
    // Depth counts from 1 here, however deep the parent lies.
    return b.make(node, parent, 1);
}

glm::mat4 local_matrix(const hierarchical_node& node)
{
    const glm::quat& q = node.rotation;
    const glm::vec3& s = node.scale;
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    glm::mat4 m(1.f);
    // Each column is a rotated axis times its scale. With z = w = 0.7071 and x = y = 0, a quarter
    // turn about z, the first column is (0, 1, 0) * s.x.
    m[0] = glm::vec4(1.f - 2.f * (y * y + z * z), 2.f * (x * y + w * z), 2.f * (x * z - w * y), 0.f) * s.x;
    m[1] = glm::vec4(2.f * (x * y - w * z), 1.f - 2.f * (x * x + z * z), 2.f * (y * z + w * x), 0.f) * s.y;
    m[2] = glm::vec4(2.f * (x * z + w * y), 2.f * (y * z - w * x), 1.f - 2.f * (x * x + y * y), 0.f) * s.z;
    m[3] = glm::vec4(node.translation, 1.f);
    return m;
}

void update_world_matrix(hierarchical_node& node)
{
    if (auto parent = node.parent.lock())
        node.world_matrix = parent->world_matrix * local_matrix(node);
    else
        node.world_matrix = local_matrix(node);
}

void update_world_matrices(hierarchical_node& node)
{
    // Pre-order with an explicit stack: every parent before its children.
    std::vector<hierarchical_node*> stack{&node};
    while (!stack.empty()) {
        hierarchical_node* n = stack.back();
        stack.pop_back();
        update_world_matrix(*n);
        // Pushed in reverse so that the first child is popped first.
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it)
            stack.push_back(it->get());
    }
}

std::shared_ptr<hierarchical_node>
walk_preorder(const std::shared_ptr<hierarchical_node>& node,
              const std::function<bool(const std::shared_ptr<hierarchical_node>&)>& visit)
{
    // Points at the shared pointers inside the children lists, sparing reference counts, so
    // `visit` must not change lists whose entries are still waiting here.
    std::vector<const std::shared_ptr<hierarchical_node>*> stack{&node};
    while (!stack.empty()) {
        const auto& n = *stack.back();
        stack.pop_back();
        if (!n)
            continue;
        if (visit(n))
            return n;
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it)
            stack.push_back(&*it);
    }
    return {};
}

std::shared_ptr<hierarchical_node> find_node(const std::shared_ptr<hierarchical_node>& node, int index)
{
    // Searching for -1 from a built tree's root returns the synthetic root itself.
    return walk_preorder(node, [index](const std::shared_ptr<hierarchical_node>& n) { return n->index == index; });
}

node_index::node_index(const std::shared_ptr<hierarchical_node>& root)
{
    walk_preorder(root, [this](const std::shared_ptr<hierarchical_node>& n) {
        // emplace leaves an existing entry alone, so the first node in pre-order wins, as in
        // find_node. Returning false keeps the walk going to the end. The stored pointers share
        // ownership, and later changes to the tree's structure do not show here.
        m_nodes.emplace(n->index, n);
        return false;
    });
}

std::shared_ptr<hierarchical_node> node_index::find(int index) const
{
    const auto it = m_nodes.find(index);
    return it != m_nodes.end() ? it->second : nullptr;
}

} // namespace zvl::gltf
