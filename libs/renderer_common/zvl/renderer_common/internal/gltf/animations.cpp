#include "zvl/renderer_common/internal/gltf/animations.hpp"

#include "zvl/renderer_common/internal/gltf/accessor.hpp"
#include "zvl/renderer_common/internal/renderer_common_errors.hpp"
#include "zvl/renderer_common/internal/gltf/limits.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <unordered_map>

namespace zvl::gltf {

namespace {

// The single-precision value nearest to 1/30 s.
constexpr float sample_step = 0.033333335f;

// Samples one channel yields for the last key time, checked before anything
// is reserved: none for a time that is not above 0 (NaN included); a time
// that is infinite or past the limit is refused.
std::size_t sample_count(float last)
{
    if (!(last > 0.f))
        return 0;
    const float quotient = last / sample_step;
    if (!std::isfinite(quotient) || quotient >= static_cast<float>(limits::animation_samples))
        errors::raise(errors::animation_too_long);
    return static_cast<std::size_t>(quotient) + 1;
}

glm::vec3 mix(const glm::vec3& previous, const glm::vec3& next, float u) { return next * u + previous * (1.f - u); }

glm::quat mix(const glm::quat& previous, const glm::quat& next, float u)
{
    glm::quat z = next;
    float d = previous.x * next.x + previous.y * next.y + previous.z * next.z + previous.w * next.w;
    if (d < 0.f) {
        z = -next;
        d = -d;
    }
    if (d > 1.f - 1.1920929e-7f) {
        glm::quat r;
        r.x = previous.x * (1.f - u) + z.x * u;
        r.y = previous.y * (1.f - u) + z.y * u;
        r.z = previous.z * (1.f - u) + z.z * u;
        r.w = previous.w * (1.f - u) + z.w * u;
        return r;
    }
    const float a = std::acos(d);
    const float sp = std::sin((1.f - u) * a);
    const float sn = std::sin(u * a);
    const float s = std::sin(a);
    glm::quat r;
    r.x = (previous.x * sp + z.x * sn) / s;
    r.y = (previous.y * sp + z.y * sn) / s;
    r.z = (previous.z * sp + z.z * sn) / s;
    r.w = (previous.w * sp + z.w * sn) / s;
    return r;
}

template <class V>
void resample(const std::vector<float>& times, const std::vector<V>& values, std::vector<V>& out)
{
    if (times.empty())
        return;
    if (values.size() < times.size())
        errors::raise(errors::animation_values_short);
    const std::size_t n = times.size();
    const float last = times[n - 1];
    const std::size_t count = sample_count(last);
    if (count == 0)
        return;
    // Channels that repeat a node and path append to one list: grow it
    // geometrically rather than to the exact size each time.
    if (out.capacity() - out.size() < count)
        out.reserve(std::max(out.size() + count, 2 * out.capacity()));

    std::size_t next_key = 0;
    float previous_time = 0.f;
    float next_time = times[0];
    V previous = values[0];
    V next = values[0];
    float r = 1.f / times[0];
    float t = 0.f;
    // The key walk ends at the last key at the latest, since t stays below
    // it; the loop ends when t reaches the last key (or would stop growing).
    for (;;) {
        while (next_time <= t && next_key + 1 < n) {
            previous_time = next_time;
            previous = next;
            ++next_key;
            next_time = times[next_key];
            next = values[next_key];
            r = 1.f / (next_time - previous_time);
        }
        const float u = (t - previous_time) * r;
        out.push_back(mix(previous, next, u));
        const float following = t + sample_step;
        if (!(following < last) || !(following > t))
            break;
        t = following;
    }
}

} // namespace

void resample_vec3(const std::vector<float>& times, const std::vector<glm::vec3>& values, std::vector<glm::vec3>& out)
{
    resample(times, values, out);
}

void resample_rotation(const std::vector<float>& times, const std::vector<glm::quat>& values,
                       std::vector<glm::quat>& out)
{
    resample(times, values, out);
}

namespace {

// One sampler's keys as read, kept while the channels of its animation are
// read: a sampler that several channels name is read once. The values are
// read with the reader the first channel's path needs (vectors for
// translations and scales, quaternions for rotations).
struct sampler_keys {
    std::optional<std::vector<float>> times;
    std::optional<std::vector<glm::vec3>> vectors;
    std::optional<std::vector<glm::quat>> rotations;
};

void charge_keys(std::size_t read, import_tally& tally)
{
    if (read > limits::animation_keys - tally.animation_keys)
        errors::raise(errors::animation_too_many_keys);
    tally.animation_keys += read;
}

// The accessor's elements, charged to the model's key limit before any is
// read.
template <class E>
std::vector<E> read_keys(const tinygltf::Model& model, int accessor, import_tally& tally)
{
    const accessor_view view = make_accessor_view(model, accessor);
    charge_keys(view.accessor->count, tally);
    std::vector<E> out;
    read_accessor(view, out);
    return out;
}

std::vector<glm::quat> read_rotations(const tinygltf::Model& model, int accessor, import_tally& tally)
{
    const std::vector<glm::vec4> values = read_keys<glm::vec4>(model, accessor, tally);
    std::vector<glm::quat> quats;
    quats.reserve(values.size());
    for (const auto& v : values) {
        glm::quat q;
        q.x = v.x;
        q.y = v.y;
        q.z = v.z;
        q.w = v.w;
        quats.push_back(q);
    }
    return quats;
}

} // namespace

std::vector<animation> read_animations(const tinygltf::Model& model, const std::shared_ptr<hierarchical_node>& root,
                                       const std::function<void(std::string)>& on_error)
{
    import_tally tally;
    return read_animations(model, root, on_error, tally);
}

std::vector<animation> read_animations(const tinygltf::Model& model, const std::shared_ptr<hierarchical_node>& root,
                                       const std::function<void(std::string)>& on_error, import_tally& tally)
{
    std::vector<animation> result;
    result.reserve(model.animations.size());
    std::size_t samples = 0;
    const node_index nodes(root);

    for (const auto& file_animation : model.animations) {
        animation a;
        a.name = file_animation.name;
        // A sampler's keys are dropped after the last channel that names it.
        std::unordered_map<std::size_t, std::size_t> last_use;
        for (std::size_t c = 0; c < file_animation.channels.size(); ++c)
            last_use[static_cast<std::size_t>(file_animation.channels[c].sampler)] = c;
        std::unordered_map<std::size_t, sampler_keys> samplers;
        // The track of each node found in the tree; a channel whose node is
        // missing gets a track of its own.
        std::unordered_map<int, std::size_t> tracks;
        for (std::size_t c = 0; c < file_animation.channels.size(); ++c) {
            const auto& channel = file_animation.channels[c];
            const auto known = tracks.find(channel.target_node);
            std::size_t track = known != tracks.end() ? known->second : a.nodes.size();
            if (track == a.nodes.size()) {
                // A channel without a target node (-1) must not reach the
                // synthetic root, whose index is -1 too.
                auto node = channel.target_node >= 0 ? nodes.find(channel.target_node) : nullptr;
                if (node)
                    tracks.emplace(channel.target_node, track);
                a.nodes.push_back(std::move(node));
                a.tracks.emplace_back();
            }
            const std::size_t sampler_index = static_cast<std::size_t>(channel.sampler);
            const auto& sampler = file_animation.samplers.at(sampler_index);
            sampler_keys& keys = samplers[sampler_index];
            if (!keys.times)
                keys.times = read_keys<float>(model, sampler.input, tally);
            const std::vector<float>& times = *keys.times;

            const std::string& path = channel.target_path;
            const bool is_translation = path == "translation";
            if (!is_translation && path != "scale" && path != "rotation") {
                on_error(std::string(errors::invalid_animation_path.text));
                errors::raise(errors::invalid_animation_path);
            }
            if (!times.empty()) {
                samples += sample_count(times.back());
                if (samples > limits::animation_samples)
                    errors::raise(errors::animation_too_long);
            }
            auto& t = a.tracks[track];
            if (path == "rotation") {
                if (!keys.rotations)
                    keys.rotations = read_rotations(model, sampler.output, tally);
                resample_rotation(times, *keys.rotations, t.rotations);
            } else {
                if (!keys.vectors)
                    keys.vectors = read_keys<glm::vec3>(model, sampler.output, tally);
                resample_vec3(times, *keys.vectors, is_translation ? t.translations : t.scales);
            }
            if (last_use[sampler_index] == c)
                samplers.erase(sampler_index);
        }
        result.push_back(std::move(a));
    }
    return result;
}

} // namespace zvl::gltf
