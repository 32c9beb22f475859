// GLSL through the Metal shader compiler, as the Metal back end's shader
// builder hands over an effect's preprocessed shader: the first byte picks
// the stage (even: vertex, odd: fragment), the rest is the source. A source
// that does not compile is refused with the compiler's log.

#include <zvl/msl_compiler.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

// glslang's time grows quickly with the source; effect shaders are a few
// kilobytes, and longer inputs would leave the fuzzer too slow to explore.
constexpr std::size_t k_max_source_bytes = 8192;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The compiler stays prepared for the whole run, as for one effect's
    // build: set up once, never torn down.
    zvl::msl_compiler::prepare_compiler();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size - 1 > k_max_source_bytes)
        return 0;
    const int stage = data[0] % 2 == 0 ? zvl::msl_compiler::vertex : zvl::msl_compiler::fragment;
    const std::string source(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        zvl::msl_compiler::compile_shader("fuzz", source, stage);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
