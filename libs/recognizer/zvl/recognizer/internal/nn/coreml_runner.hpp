#pragma once

// Runs one network on buffers its caller owns. The caller binds its input
// and output buffers before every run (run empties the bindings); inputs are
// read in place, outputs are written straight into the caller's memory.

#include <zvl/recognizer/internal/nn/dummy_runner.hpp>
#include <zvl/utils/log.hpp>
#include <zvl/utils/perf_meter.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zvl::nn {

enum class tensor_kind : std::int32_t {
    float32 = 0,
    float64 = 1,
    // One 8-bit channel (inputs only), height rows of width bytes.
    gray8_image = 2,
};

// One bound buffer, planar and channel-major: element (n, c, y, x) lies at
// ((n * channels + c) * height + y) * width + x. Batch 0 means no batch
// dimension.
struct tensor_binding {
    void* data = nullptr;
    tensor_kind kind = tensor_kind::float32;
    std::uint64_t batch = 0;
    std::uint64_t channels = 0;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

// Log texts of the runner.
namespace runner_errors {
inline constexpr const char* empty_path = "Model is not initialized: path is empty";
inline constexpr const char* bad_input = "Cannot init input data: ";
inline constexpr const char* prediction_failed = "Error while fetching prediction from model: ";
inline constexpr const char* no_prediction = "Prediction from CoreML is NULL";
inline constexpr const char* output_mismatch = "Prediction does not fit the output binding: ";
} // namespace runner_errors

// A network loaded from a local path: a model folder (its "model.onnx" is
// loaded) or the model file itself. Without a model (empty path, load
// failure) every run only empties the bindings. The i-th input bound since
// the last run feeds the network input "input<i+1>", the i-th output reads
// "output<i+1>". Failures are logged under the runner's name, never thrown.
// Not synchronised: one owner drives it from one thread at a time.
class coreml_runner : public logged_object {
public:
    coreml_runner(const std::string& model_path, const std::string& name);
    ~coreml_runner() override;

    coreml_runner(const coreml_runner&) = delete;
    coreml_runner& operator=(const coreml_runner&) = delete;

    // kind is a tensor_kind value; the memory must stay alive and unchanged
    // until run returns.
    void add_tensor(bool is_output, void* data, std::int32_t kind, std::size_t width, std::size_t height,
                    std::size_t channels, std::size_t batch);
    void run();

    bool has_model() const noexcept;
    // Named after the model folder; callers time each run with it.
    utils::perf_meter& meter() noexcept { return m_meter; }

private:
    struct model;

    // Nothing turns it on: the network always runs on the CPU here.
    [[maybe_unused]] bool m_cpu_only = false;
    std::unique_ptr<model> m_model;
    std::vector<tensor_binding> m_inputs;
    std::vector<tensor_binding> m_outputs;
    utils::perf_meter m_meter;
};

std::unique_ptr<coreml_runner> make_coreml_runner(const std::string& model_path, const char* name);

} // namespace zvl::nn
