/*
 * Runs an ONNX network on the CPU through OpenCV's DNN module. The constructor loads the network
 * and leaves m_model null if that fails. add_tensor then collects bindings in call order, and run
 * wraps the inputs as float blobs, forwards to the requested outputs and copies each result into
 * its binding. Bindings last for a single run, so they must be added again before the next one.
 * Problems inside run are gathered as messages and logged at its end.
 */
#include "zvl/recognizer/internal/nn/coreml_runner.hpp"

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>

namespace zvl::nn {

namespace {

// A model folder holds its network as this file.
constexpr const char* model_file = "model.onnx";

std::string last_path_component(const std::string& path)
{
    // Both separators are accepted: "models/face" gives "face", while a path that ends in a slash
    // gives an empty name.
    auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Binding names count from 1, so index 0 with prefix "input" becomes "input1".
std::string binding_name(const char* prefix, std::size_t index) { return prefix + std::to_string(index + 1); }

// cv::Mat takes its dimensions as int, so larger values have to be refused before the narrowing
// casts.
bool fits_int(std::uint64_t v) { return v <= static_cast<std::uint64_t>(std::numeric_limits<int>::max()); }

// The network's view of one input binding: a 4-D float blob over the
// caller's memory where the layout allows, else a float copy. Returns the
// reason when the binding cannot be wrapped.
std::optional<std::string> make_input_blob(const tensor_binding& b, cv::Mat& blob)
{
    if (!b.data)
        return std::string("no data");
    const std::uint64_t n = b.batch == 0 ? 1 : b.batch;
    // A grey image is one channel whatever channel count the caller passed.
    const std::uint64_t c = b.kind == tensor_kind::gray8_image ? 1 : b.channels;
    if (n == 0 || c == 0 || b.height == 0 || b.width == 0)
        return std::string("a dimension is 0");
    if (!fits_int(n) || !fits_int(c) || !fits_int(b.height) || !fits_int(b.width))
        return std::string("a dimension is too large");
    const int shape[4] = {int(n), int(c), int(b.height), int(b.width)};
    switch (b.kind) {
    case tensor_kind::float32:
        // No copy is made: the blob points into the caller's buffer, which therefore has to
        // outlive the forward pass.
        blob = cv::Mat(4, shape, CV_32F, b.data);
        return std::nullopt;
    case tensor_kind::float64:
        cv::Mat(4, shape, CV_64F, b.data).convertTo(blob, CV_32F);
        return std::nullopt;
    case tensor_kind::gray8_image:
        // Only the type changes, not the scale: a pixel of 255 becomes 255.0f.
        cv::Mat(4, shape, CV_8U, b.data).convertTo(blob, CV_32F);
        return std::nullopt;
    }
    // Reachable because add_tensor casts any integer to tensor_kind without checking it.
    return std::string("unknown tensor kind ") + std::to_string(static_cast<int>(b.kind));
}

// Writes one network output into its binding; the reason when it does not
// fit (too few elements or another element type).
std::optional<std::string> copy_output(const cv::Mat& out, const tensor_binding& b)
{
    // Batch is left out of the count, so only the first item of a batched output is copied.
    const std::uint64_t count = b.width * b.height * b.channels;
    // One channel with more than one row is read as a two-class map: the network delivers two
    // planes and the caller receives one. A 4 x 3 binding has count 12 and needs 24 elements, with
    // the second class starting at element 12.
    const bool two_class = b.channels == 1 && b.height != 1;
    const int wanted_type = b.kind == tensor_kind::float64 ? CV_64F : CV_32F;
    // The copy below walks a raw pointer of the wanted type, so both the type and the gapless
    // layout must hold first.
    if (out.type() != wanted_type || !out.isContinuous())
        return std::string("element type ") + std::to_string(out.type()) + ", expected " + std::to_string(wanted_type);
    const std::uint64_t needed = two_class ? 2 * count : count;
    if (out.total() < needed)
        return std::to_string(out.total()) + " elements, expected at least " + std::to_string(needed);
    if (!b.data)
        return std::string("no data");
    auto convert = [&](auto* dst, const auto* src) {
        if (!two_class) {
            std::copy_n(src, count, dst);
            return;
        }
        const auto* second = src + count;
        for (std::uint64_t i = 0; i < count; ++i) {
            // Probability of the first class, in single precision.
            const float d = static_cast<float>(second[i] - src[i]);
            // Equals the softmax of the two scores. Scores 2 and 0 give d = -2 and about 0.88;
            // equal scores give 0.5.
            dst[i] = 1.0f / (1.0f + std::exp(d));
        }
    };
    if (b.kind == tensor_kind::float64)
        convert(static_cast<double*>(b.data), out.ptr<double>());
    else
        convert(static_cast<float*>(b.data), out.ptr<float>());
    return std::nullopt;
}

} // namespace

struct coreml_runner::model {
    cv::dnn::Net net;
};

coreml_runner::coreml_runner(const std::string& model_path, const std::string& name)
    : logged_object(name), m_meter(last_path_component(model_path))
{
    if (model_path.empty()) {
        log_error(tag(), "%s", runner_errors::empty_path);
        return;
    }
    // The error_code overload reports failure as false instead of throwing. A missing path is thus
    // treated as a file, and its load error is logged below.
    std::error_code ignored;
    const std::string file = std::filesystem::is_directory(model_path, ignored)
                                 ? (std::filesystem::path(model_path) / model_file).string()
                                 : model_path;
    try {
        // The model is prepared in a local and moved into m_model last, so a failure on the way
        // leaves has_model false.
        auto loaded = std::make_unique<model>();
        loaded->net = cv::dnn::readNetFromONNX(file);
        if (loaded->net.empty()) {
            log_error(tag(), "%s", ("The model has no layers: " + file).c_str());
            return;
        }
        loaded->net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        loaded->net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
        m_model = std::move(loaded);
    } catch (const std::exception& e) {
        log_error(tag(), "%s", e.what());
    }
}

// Defined here because model is an incomplete type in the header, and unique_ptr needs the full
// type to delete it.
coreml_runner::~coreml_runner() = default;

bool coreml_runner::has_model() const noexcept { return m_model != nullptr; }

void coreml_runner::add_tensor(bool is_output, void* data, std::int32_t kind, std::size_t width, std::size_t height,
                               std::size_t channels, std::size_t batch)
{
    (is_output ? m_outputs : m_inputs)
        .push_back({data, static_cast<tensor_kind>(kind), batch, channels, width, height});
}

void coreml_runner::run()
{
    // The destructor empties the bindings on each way out of run, including the early return
    // without a model, so stale pointers never reach the next run.
    struct clear_bindings {
        coreml_runner& r;
        ~clear_bindings()
        {
            r.m_inputs.clear();
            r.m_outputs.clear();
        }
    } clear{*this};
    if (!m_model)
        return;

    std::vector<std::string> messages;
    std::vector<cv::Mat> blobs(m_inputs.size());
    for (std::size_t i = 0; i < m_inputs.size(); ++i) {
        // The first unusable input ends the loop, and its message keeps the network from running,
        // so the outputs stay untouched.
        if (auto reason = make_input_blob(m_inputs[i], blobs[i])) {
            messages.push_back(runner_errors::bad_input + binding_name("input", i) + ": " + *reason);
            break;
        }
    }

    if (messages.empty()) {
        try {
            cv::dnn::Net& net = m_model->net;
            // A single binding feeds the network's only input whatever it
            // is called.
            if (blobs.size() == 1)
                net.setInput(blobs[0]);
            else
                for (std::size_t i = 0; i < blobs.size(); ++i)
                    net.setInput(blobs[i], binding_name("input", i));

            const std::vector<std::string> available = net.getUnconnectedOutLayersNames();
            auto has = [&](const std::string& n) {
                return std::find(available.begin(), available.end(), n) != available.end();
            };
            std::vector<std::string> names;
            for (std::size_t i = 0; i < m_outputs.size(); ++i) {
                std::string n = binding_name("output", i);
                // A sole output binding may also read a network output called plain "output"; with
                // several bindings the numbered names are required.
                if (!has(n) && m_outputs.size() == 1 && has("output"))
                    n = "output";
                // Names found before the missing one are kept and still run: if "output2" is
                // absent, "output1" is filled and the later bindings are not.
                if (!has(n)) {
                    messages.push_back(runner_errors::no_prediction);
                    break;
                }
                names.push_back(std::move(n));
            }
            if (!names.empty()) {
                std::vector<cv::Mat> results;
                // Results come back in the order of names, which matches the first entries of
                // m_outputs, so one index serves both.
                net.forward(results, names);
                for (std::size_t i = 0; i < names.size() && i < results.size(); ++i)
                    if (auto reason = copy_output(results[i], m_outputs[i]))
                        messages.push_back(runner_errors::output_mismatch + names[i] + ": " + *reason);
            }
        } catch (const cv::Exception& e) {
            messages.push_back(runner_errors::prediction_failed + std::string(e.what()));
        } catch (const std::exception& e) {
            messages.push_back(runner_errors::prediction_failed + std::string(e.what()));
        }
    }
    for (const auto& m : messages)
        log_error(tag(), "%s", m.c_str());
}

std::unique_ptr<coreml_runner> make_coreml_runner(const std::string& model_path, const char* name)
{
    return std::make_unique<coreml_runner>(model_path, name);
}

} // namespace zvl::nn
