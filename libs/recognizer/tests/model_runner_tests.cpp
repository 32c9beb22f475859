// The model runner on generated networks: naming of inputs and outputs,
// element kinds, the two-class probability, and every failure logged with
// the caller's buffers left alone.

#include "nn_test_support.hpp"

#include <zvl/recognizer/internal/nn/coreml_runner.hpp>
#include <zvl/test_support/log_recorder.hpp>
#include <zvl/test_support/temp_folder.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numeric>

namespace {

using nn_test::model_folder;
using zvl::severity_level;
using zvl::nn::coreml_runner;
using zvl::nn::tensor_kind;

// The kinds go to add_tensor as plain 32-bit integers, so the enumerators are converted once here.
constexpr std::int32_t f32 = std::int32_t(tensor_kind::float32);
constexpr std::int32_t f64 = std::int32_t(tensor_kind::float64);
constexpr std::int32_t gray8 = std::int32_t(tensor_kind::gray8_image);
// Marks buffer elements that nobody wrote. The results expected in these tests are zero or above,
// so a remaining -7 cannot be mistaken for network output.
constexpr float untouched = -7.f;

// Gives n consecutive values from start on: ramp(16, 1.f) is 1 to 16. As all elements differ, a
// shifted or reordered copy shows in a comparison, which a constant buffer would hide.
std::vector<float> ramp(std::size_t n, float start = 0.f)
{
    std::vector<float> v(n);
    std::iota(v.begin(), v.end(), start);
    return v;
}

// Ties the runners to a log recorder through the shared tag "test_runner": the helpers look only
// at errors under that tag, so a runner made with another tag would escape the checks.
class model_runner : public ::testing::Test {
protected:
    // The expectation does not stop the test, so a runner that failed to load is still returned
    // and the later checks report as well.
    std::unique_ptr<coreml_runner> runner(const std::string& name)
    {
        auto r = zvl::nn::make_coreml_runner(model_folder("runner", name), "test_runner");
        EXPECT_TRUE(r->has_model()) << name;
        return r;
    }

    std::size_t errors(const std::string& message) const
    {
        return log.count(severity_level::error, "test_runner", message);
    }

    // Serves messages whose tail is not fixed: tests check the number of errors first and then
    // compare only the beginning of the text.
    std::vector<std::string> error_texts() const
    {
        std::vector<std::string> out;
        for (const auto& r : log.with_tag("test_runner"))
            if (r.level == severity_level::error)
                out.push_back(r.message);
        return out;
    }

    // GoogleTest builds a new fixture for each test, so every test starts with its own recorder.
    // It exists before the test body creates a runner and outlives it.
    zvl::test::log_recorder log;
};

TEST_F(model_runner, an_empty_path_is_logged_and_runs_leave_the_outputs_alone)
{
    auto r = zvl::nn::make_coreml_runner("", "test_runner");
    EXPECT_FALSE(r->has_model());
    EXPECT_EQ(errors("Model is not initialized: path is empty"), 1u);
    // The bindings are complete and valid, so the missing model is the only reason for the output
    // to stay as it was.
    std::vector<float> in = ramp(16), out(16, untouched);
    r->add_tensor(false, in.data(), f32, 4, 4, 1, 0);
    r->add_tensor(true, out.data(), f32, 16, 1, 1, 0);
    r->run();
    EXPECT_EQ(out, std::vector<float>(16, untouched));
    // Still the one error from construction: the run without a model adds none under this tag.
    EXPECT_EQ(error_texts().size(), 1u);
}

TEST_F(model_runner, a_missing_or_broken_model_file_is_logged_and_leaves_no_model)
{
    zvl::test::temp_folder folder;
    const std::string broken = (folder.path() / "broken.onnx").string();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the runner opens it.
    std::ofstream(broken) << "not a network";
    for (const std::string& path : {(folder.path() / "absent.mlmodelc").string(), broken}) {
        SCOPED_TRACE(path);
        // Without this the second path would also count the error of the first.
        log.clear();
        auto r = zvl::nn::make_coreml_runner(path, "test_runner");
        EXPECT_FALSE(r->has_model());
        EXPECT_EQ(error_texts().size(), 1u);
    }
}

TEST_F(model_runner, loads_a_model_folder_or_the_file_itself_and_names_its_meter_after_the_last_component)
{
    const std::string folder = model_folder("runner", "sigmoid");
    for (const std::string& path : {folder, folder + "/model.onnx"}) {
        auto r = zvl::nn::make_coreml_runner(path, "test_runner");
        EXPECT_TRUE(r->has_model()) << path;
    }
    // The meter takes the folder's name with its extension, not the network file's name inside it.
    EXPECT_EQ(zvl::nn::make_coreml_runner(folder, "test_runner")->meter().name(), "sigmoid.mlmodelc");
    EXPECT_TRUE(error_texts().empty());
    // A backslash separates components too. This comes after the check for no errors because only
    // the meter name matters here, not whether the path can be loaded.
    EXPECT_EQ(zvl::nn::make_coreml_runner("models\\lips.mlmodelc", "test_runner")->meter().name(), "lips.mlmodelc");
}

TEST_F(model_runner, a_single_input_feeds_the_network_whatever_its_name_in_every_element_kind)
{
    auto r = runner("identity_any_input");
    // Whole numbers from 1 to 16 are exact as float, double and byte, so one expected vector
    // serves all kinds. For the grey image it also shows that bytes arrive unscaled: 16 stays 16
    // and is not divided by 255.
    const std::vector<float> expected = ramp(16, 1.f);

    struct input_case {
        const char* name;
        std::int32_t kind;
        std::size_t batch;
    };
    std::vector<float> floats = expected;
    std::vector<double> doubles(expected.begin(), expected.end());
    std::vector<std::uint8_t> bytes(expected.begin(), expected.end());
    // One runner serves all four cases, which works because each run drops its bindings. A batch
    // of 0 and a batch of 1 must feed the same 4 x 4 plane.
    for (const input_case& c : {input_case{"float32 without batch", f32, 0}, input_case{"float32 batch 1", f32, 1},
                                input_case{"float64", f64, 0}, input_case{"gray8 image", gray8, 0}}) {
        SCOPED_TRACE(c.name);
        void* data = c.kind == f32   ? static_cast<void*>(floats.data())
                     : c.kind == f64 ? static_cast<void*>(doubles.data())
                                     : static_cast<void*>(bytes.data());
        std::vector<float> out(16, untouched);
        r->add_tensor(false, data, c.kind, 4, 4, 1, c.batch);
        r->add_tensor(true, out.data(), f32, 16, 1, 1, 0);
        r->run();
        EXPECT_EQ(out, expected);
    }
    EXPECT_TRUE(error_texts().empty());
}

TEST_F(model_runner, inputs_are_fed_by_their_binding_order)
{
    auto r = runner("sum");
    std::vector<float> first = ramp(16), second(16, 10.f), out(16, untouched);
    r->add_tensor(false, first.data(), f32, 4, 4, 1, 1);
    r->add_tensor(false, second.data(), f32, 4, 4, 1, 1);
    r->add_tensor(true, out.data(), f32, 16, 1, 1, 0);
    r->run();
    // Element i is i + 2 x 10 = 20 + i. With the inputs swapped it would be 10 + 2 x i, so the
    // unequal weights reveal a wrong order.
    EXPECT_EQ(out, ramp(16, 20.f)); // input1 + 2 x input2
}

TEST_F(model_runner, two_class_outputs_become_first_class_probabilities)
{
    struct two_class_case {
        const char* model;
        std::int32_t kind;
        double expected;
    };
    // The first-class probability is 1 / (1 + exp(second - first)). Equal scores give 0.5; a first
    // score 2 above the second gives 1 / (1 + exp(-2)), about 0.88.
    for (const two_class_case& c : {two_class_case{"two_class", f32, 0.5},
                                    two_class_case{"two_class_apart", f32, 1.0 / (1.0 + std::exp(-2.0))}}) {
        SCOPED_TRACE(std::string(c.model) + " kind " + std::to_string(c.kind));
        auto r = runner(c.model);
        std::vector<float> in(16, 0.f);
        std::vector<float> out32(16, untouched);
        std::vector<double> out64(16, untouched);
        r->add_tensor(false, in.data(), f32, 4, 4, 1, 0);
        // The 4 x 4 x 1 shape asks for one probability per pixel from a two-plane output. The 16 x
        // 1 x 1 bindings of the other tests take the network's values as they are.
        r->add_tensor(true, c.kind == f32 ? static_cast<void*>(out32.data()) : static_cast<void*>(out64.data()), c.kind,
                      4, 4, 1, 0);
        r->run();
        for (std::size_t i = 0; i < 16; ++i) {
            if (c.kind == f32)
                EXPECT_FLOAT_EQ(out32[i], float(c.expected));
            else
                EXPECT_NEAR(out64[i], c.expected, 1e-6);
        }
    }
}

TEST_F(model_runner, a_lone_output_falls_back_to_the_name_output_but_two_outputs_do_not)
{
    auto r = runner("output_fallback");
    std::vector<float> in(16, 1.f), out(16, untouched), second(16, untouched);
    r->add_tensor(false, in.data(), f32, 4, 4, 1, 0);
    r->add_tensor(true, out.data(), f32, 16, 1, 1, 0);
    r->run();
    EXPECT_EQ(out, std::vector<float>(16, 1.5f));
    EXPECT_TRUE(error_texts().empty());

    // The first run left 1.5 here, so the marker has to be restored before the next check means
    // anything.
    std::fill(out.begin(), out.end(), untouched);
    r->add_tensor(false, in.data(), f32, 4, 4, 1, 0);
    r->add_tensor(true, out.data(), f32, 16, 1, 1, 0);
    r->add_tensor(true, second.data(), f32, 16, 1, 1, 0);
    r->run();
    // With two outputs bound the fallback is off, so already the first lookup fails and neither
    // buffer is written.
    EXPECT_EQ(out, std::vector<float>(16, untouched));
    EXPECT_EQ(error_texts(), std::vector<std::string>{"Prediction from CoreML is NULL"});
}

TEST_F(model_runner, a_missing_second_output_stops_after_the_first_was_written)
{
    auto r = runner("sigmoid");
    std::vector<float> in(16, 0.f), out(16, untouched), second(16, untouched);
    r->add_tensor(false, in.data(), f32, 4, 4, 1, 0);
    r->add_tensor(true, out.data(), f32, 16, 1, 1, 0);
    r->add_tensor(true, second.data(), f32, 16, 1, 1, 0);
    r->run();
    // The first output is copied before the second is looked up, so a failed run can leave some
    // buffers filled. The value is sigmoid(0) = 0.5.
    EXPECT_EQ(out, std::vector<float>(16, 0.5f));
    EXPECT_EQ(second, std::vector<float>(16, untouched));
    EXPECT_EQ(errors("Prediction from CoreML is NULL"), 1u);
}

TEST_F(model_runner, an_output_that_does_not_fit_its_binding_is_logged_and_not_copied)
{
    struct mismatch_case {
        const char* name;
        std::size_t width, height, channels;
        std::int32_t kind;
    };
    auto r = runner("sigmoid");
    // The network gives 16 floats in one plane. The cases ask for 17 values, for a two-class
    // reduction that needs a second plane, and for doubles. The second case also wants 16 floats,
    // so the shape decides and not the count alone.
    for (const mismatch_case& c : {mismatch_case{"more values than the network gives", 17, 1, 1, f32},
                                   mismatch_case{"two classes from one plane", 4, 4, 1, f32},
                                   mismatch_case{"doubles from a float network", 16, 1, 1, f64}}) {
        SCOPED_TRACE(c.name);
        log.clear();
        std::vector<float> in(16, 0.f);
        // Room for 32 doubles exceeds what any of the cases asks for, so a wrongly made copy would
        // stay inside the buffer and show up as a changed element.
        std::vector<double> out(32, untouched);
        r->add_tensor(false, in.data(), f32, 4, 4, 1, 0);
        r->add_tensor(true, out.data(), c.kind, c.width, c.height, c.channels, 0);
        r->run();
        EXPECT_EQ(out, std::vector<double>(32, untouched));
        ASSERT_EQ(error_texts().size(), 1u);
        // rfind with position 0 can match only at the start, so this is a prefix test; the rest of
        // the message may vary.
        EXPECT_EQ(error_texts()[0].rfind("Prediction does not fit the output binding: output1", 0), 0u)
            << error_texts()[0];
    }
}

TEST_F(model_runner, an_input_that_cannot_be_wrapped_skips_the_prediction)
{
    auto r = runner("sum");
    std::vector<float> first(16, 1.f), out(16, untouched);
    r->add_tensor(false, first.data(), f32, 4, 4, 1, 0);
    // The null pointer is on the second input, so a valid first one must not be enough to start
    // the prediction.
    r->add_tensor(false, nullptr, f32, 4, 4, 1, 0);
    r->add_tensor(true, out.data(), f32, 16, 1, 1, 0);
    r->run();
    EXPECT_EQ(out, std::vector<float>(16, untouched));
    ASSERT_EQ(error_texts().size(), 1u);
    EXPECT_EQ(error_texts()[0].rfind("Cannot init input data: ", 0), 0u) << error_texts()[0];
}

TEST_F(model_runner, a_network_error_is_logged_and_every_run_empties_the_bindings)
{
    auto r = runner("sigmoid");
    // Two planes do not fit the network's one-plane convolution.
    std::vector<float> in(32, 0.f), out(16, untouched);
    // 4 x 4 x 2 = 32 floats, matching the buffer: the binding itself is sound and the failure
    // comes from the network.
    r->add_tensor(false, in.data(), f32, 4, 4, 2, 0);
    r->add_tensor(true, out.data(), f32, 16, 1, 1, 0);
    r->run();
    EXPECT_EQ(out, std::vector<float>(16, untouched));

    // The bindings went with the run: a run without new ones writes nothing.
    r->run();
    EXPECT_EQ(out, std::vector<float>(16, untouched));
    // The same runner works again after the failure. One plane reads only the first 16 of the 32
    // zeros, and sigmoid(0) gives 0.5.
    r->add_tensor(false, in.data(), f32, 4, 4, 1, 0);
    r->add_tensor(true, out.data(), f32, 16, 1, 1, 0);
    r->run();
    EXPECT_EQ(out, std::vector<float>(16, 0.5f));
    r->run();
    EXPECT_EQ(out, std::vector<float>(16, 0.5f));
    // The number of errors is left open, as runs without bindings may log too; whatever is logged
    // must carry the prediction prefix.
    const auto texts = error_texts();
    ASSERT_FALSE(texts.empty());
    for (const auto& t : texts)
        EXPECT_EQ(t.rfind("Error while fetching prediction from model: ", 0), 0u) << t;
}

} // namespace
