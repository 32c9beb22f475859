// The render engine's per-frame value paths against their references:
// float-to-half texture conversion against the processor's F16C
// instructions, and per-entity uniform writes after the GPU build against
// a plain copy into the uniform memory.

#include <zvl/scene/internal/render/fxr_renderer/builders/parameters/parameters_builder.hpp>
#include <zvl/scene/fxr_render_engine.hpp>
#include <zvl/scene/internal/render/fxr_renderer/misc/half_float.hpp>

#include "bench_scene.hpp"
#include "null_gpu.hpp"

#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <cstring>
#include <random>
#include <vector>
#include <zvl/scene/internal/render/fxr_renderer/builders/assets_builder.hpp>

namespace {

// The fixed seed gives both conversion benchmarks the same input for the same count. The range
// runs past 65504, the largest finite half, so about 6 percent of the values (4496 of every 70000)
// lie beyond what a half can hold and the overflow path is exercised too.
std::vector<float> texture_floats(std::size_t count)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-70000.0f, 70000.0f);
    std::vector<float> floats(count);
    for (float& f : floats)
        f = value(random);
    return floats;
}

void float_to_half_zvl(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::vector<float> source = texture_floats(count);
    std::vector<std::uint16_t> halves(count);
    for (auto _ : state) {
        zvl::floats_to_halves(source.data(), halves.data(), count);
        // Without this the optimizer could treat the converted halves as unused and drop the work.
        benchmark::DoNotOptimize(halves.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
// The sizes are 262,144 and 4,194,304 floats; the larger run reads 16 MiB and writes 8 MiB per
// iteration.
BENCHMARK(float_to_half_zvl)->Arg(256 * 256 * 4)->Arg(1024 * 1024 * 4);

// The target attribute enables AVX and F16C for this function alone, so the rest of the file
// builds without those flags. A caller must check the processor first, as the instructions fault
// where they do not exist.
__attribute__((target("avx,f16c"))) void f16c_convert(const float* source, std::uint16_t* destination,
                                                      std::size_t count)
{
    std::size_t i = 0;
    // Converts eight floats per step with unaligned loads and stores, since a vector's buffer need
    // not be 32-byte aligned. A count of 20 would take blocks at 0 and 8 and leave 16 to 19 to the
    // scalar loop.
    for (; i + 8 <= count; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i),
                         _mm256_cvtps_ph(_mm256_loadu_ps(source + i), _MM_FROUND_TO_NEAREST_INT));
    for (; i < count; ++i)
        destination[i] = static_cast<std::uint16_t>(_cvtss_sh(source[i], _MM_FROUND_TO_NEAREST_INT));
}

void float_to_half_f16c(benchmark::State& state)
{
    // Must come before f16c_convert is reached. The return also keeps the skipped run from
    // entering the timing loop.
    if (!__builtin_cpu_supports("f16c")) {
        state.SkipWithError("no F16C on this processor");
        return;
    }
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::vector<float> source = texture_floats(count);
    std::vector<std::uint16_t> halves(count);
    for (auto _ : state) {
        f16c_convert(source.data(), halves.data(), count);
        benchmark::DoNotOptimize(halves.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(float_to_half_f16c)->Arg(256 * 256 * 4)->Arg(1024 * 1024 * 4);

// The OpenGL back end's uniform path without the GPU: each uniform has a
// slot in one CPU block that every render uploads.
class uniform_memory_gpu final : public zvl::test::null_gpu {
public:
    // Lays the slots end to end in the order of resources.uniforms, so a uniform's index there is
    // also its index in m_slots.
    explicit uniform_memory_gpu(const ::zvl::fxr::frame_resources& resources)
    {
        std::size_t offset = 0;
        for (const auto& uniform : resources.uniforms) {
            // Type 0 takes 16 bytes and type 3 takes 64, so those two in a row get offsets 0 and
            // 16 and a total of 80.
            m_slots.push_back({offset, 16u * (uniform.type + 1)});
            offset += m_slots.back().size;
        }
        memory.resize(offset);
    }
    void update_uniform(std::uint32_t uniform, const void* bytes) override
    {
        // The index must come from the resources given to the constructor, and bytes must hold at
        // least the slot's size, because the copy length comes from the slot and not from the
        // caller.
        const slot& s = m_slots[uniform];
        std::memcpy(memory.data() + s.offset, bytes, s.size);
    }

    std::vector<std::uint8_t> memory;

private:
    struct slot {
        std::size_t offset;
        std::size_t size;
    };
    std::vector<slot> m_slots;
};

constexpr std::uint32_t k_entities = 200;

// Each frame the transformation updater writes every entity's matrix and
// animation key into the scene's two per-draw arrays.
void set_parameter_per_entity(benchmark::State& state)
{
    zvl::fxr_render_engine engine({64, 64}, {64, 64}, zvl::interfaces::render_backend_type::opengl, nullptr, false);
    // A borrowed pointer that the factory fills in; ownership goes to the engine with the returned
    // unique_ptr, so it may be used only after the factory has run and while the engine keeps the
    // object.
    uniform_memory_gpu* gpu = nullptr;
    engine.set_gpu_factory([&](const zvl::fxr_render_engine::gpu_request& request) {
        auto made = std::make_unique<uniform_memory_gpu>(request.resources);
        gpu = made.get();
        return made;
    });
    auto& builder = engine.get_assets_builder().get_backend_context().get_parameters_builder();
    const auto mv = builder.add_params_list({"zvl_MV_", {}, true, 3, k_entities});
    const auto anim = builder.add_params_list({"zvl_ANIM_", {}, true, 0, k_entities});
    zvl::bench::bench_scene empty; // the engine encodes from a scene at the build
    engine.build({}, empty.owner);
    float value[16] = {};
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < k_entities; ++i) {
            // Changing the first float makes each entity's data differ from the one before.
            value[0] = static_cast<float>(i);
            engine.set_parameter(mv, i, value);
            engine.set_parameter(anim, i, value);
        }
        benchmark::DoNotOptimize(gpu->memory.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * k_entities * 2));
}
BENCHMARK(set_parameter_per_entity);

void memcpy_per_entity(benchmark::State& state)
{
    // Matrices fill the first 12,800 bytes and the 16-byte keys follow. Entity 3 writes its matrix
    // at 192 and its key at 12,848.
    std::vector<std::uint8_t> memory(k_entities * (64 + 16));
    float value[16] = {};
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < k_entities; ++i) {
            value[0] = static_cast<float>(i);
            std::memcpy(memory.data() + i * 64, value, 64);
            std::memcpy(memory.data() + k_entities * 64 + i * 16, value, 16);
        }
        benchmark::DoNotOptimize(memory.data());
    }
    // Each entity counts as two writes, 400 per iteration, to match the engine benchmark's item
    // rate.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * k_entities * 2));
}
BENCHMARK(memcpy_per_entity);

} // namespace
