// The pixels a frame touches outside its draws: what each pass begin clears
// and each copy writes, as a render list counts them when tasks are set and
// as the encoder charges them at the sizes the back end draws.
#include "config_objects_support.hpp"
#include "scene_test_components.hpp"
#include "scene_test_support.hpp"
#include "thrown_text.hpp"

#include <zvl/interfaces/attachment.hpp>
#include <zvl/interfaces/image.hpp>
#include <zvl/interfaces/layer.hpp>
#include <zvl/interfaces/render_list.hpp>
#include <zvl/scene/internal/assets/render_target.hpp>
#include <zvl/scene/internal/render/fxr_renderer/builders/render_commands/main_render_commands_encoder.hpp>
#include <zvl/scene/internal/render/fxr_renderer/builders/render_commands/pass_pixels.hpp>
#include <zvl/scene/internal/scene/render_list.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace zvl;
using load_op = interfaces::attachment_load_op;

constexpr std::uint64_t k_bound = k_max_frame_pixels;
constexpr const char* k_refused =
    "At libs/scene/zvl/scene/internal/render_list:90. Render list main would touch more than 268435456 pixels a frame";

// ---- one pass --------------------------------------------------------------

::zvl::fxr::pass_info pass_of(std::uint32_t width, std::uint32_t height, float scale, std::uint32_t samples,
                              std::vector<std::uint32_t> color_loads, std::optional<std::uint32_t> depth_load = {})
{
    ::zvl::fxr::pass_info pass;
    pass.width_ = width;
    pass.height_ = height;
    pass.scale_ = scale;
    pass.samples_count_ = samples;
    for (std::uint32_t load : color_loads)
        pass.color_attachments_.push_back({3, {}, load, 1, ::zvl::fxr::no_handler});
    if (depth_load)
        pass.depth_attachment_ = ::zvl::fxr::attachment_info{11, {}, *depth_load, 1, ::zvl::fxr::no_handler};
    return pass;
}

constexpr std::uint32_t k_dont_care = 0;
constexpr std::uint32_t k_clear = 1;
constexpr std::uint32_t k_load = 2;

// At a 640 x 480 output: a begin clears the planes whose load operation
// is clear or don't-care, a multisampled one sample by sample, and the
// pass's end resolves a multisampled colour sample by sample and makes the
// mip chain of an attachment with mipmaps; a copy writes the destination's
// pixels once; sizes follow the output as the back end derives them.
TEST(pass_pixels, count_each_cleared_plane_at_the_size_the_back_end_gives)
{
    struct pass_case {
        const char* what;
        ::zvl::fxr::pass_info pass;
        std::uint32_t max_side;
        std::uint64_t begin;
        std::uint64_t copy;
        std::uint32_t mipmapped = 0;
    };
    const pass_case cases[] = {
        {"cleared colour", pass_of(100, 50, 1, 1, {k_clear}), 16384, 5000, 5000},
        {"don't-care colour", pass_of(100, 50, 1, 1, {k_dont_care}), 16384, 5000, 5000},
        {"loaded colour", pass_of(100, 50, 1, 1, {k_load}), 16384, 0, 5000},
        {"no attachment", pass_of(100, 50, 1, 1, {}), 16384, 0, 5000},
        {"three colours, one loaded, and depth", pass_of(100, 50, 1, 1, {k_clear, k_load, k_dont_care}, k_clear),
         16384, 15000, 5000},
        {"loaded colour, cleared depth", pass_of(100, 50, 1, 1, {k_load}, k_clear), 16384, 5000, 5000},
        {"4 samples, colour and depth, resolved", pass_of(100, 50, 1, 4, {k_clear}, k_clear), 16384, 60000, 5000},
        {"8 samples, loaded depth, resolved", pass_of(100, 50, 1, 8, {k_clear}, k_load), 16384, 80000, 5000},
        {"8 samples, loaded colour, resolved", pass_of(100, 50, 1, 8, {k_load}), 16384, 40000, 5000},
        {"colour with mipmaps", pass_of(100, 50, 1, 1, {k_clear}), 16384, 5000 + 5000 + 1666, 5000, 1},
        {"loaded colours with mipmaps", pass_of(100, 50, 1, 1, {k_load, k_load}), 16384, 2 * (5000 + 1666), 5000,
         2},
        {"samples 0 as one", pass_of(100, 50, 1, 0, {k_clear}), 16384, 5000, 5000},
        {"the output", pass_of(0, 0, 1, 1, {k_clear}), 16384, 307200, 307200},
        {"half the output", pass_of(0, 0, 0.5f, 1, {k_clear}), 16384, 76800, 76800},
        {"height given, width from the output's aspect", pass_of(0, 120, 1, 1, {k_clear}), 16384, 19200, 19200},
        {"four times the output, held to the largest side", pass_of(0, 0, 4, 1, {k_clear}), 1024, 1048576, 1048576},
    };
    for (const pass_case& c : cases) {
        const pass_pixels counted(c.pass, c.max_side, c.mipmapped);
        EXPECT_EQ(counted.begin(640, 480), c.begin) << c.what;
        EXPECT_EQ(counted.copy(640, 480), c.copy) << c.what;
    }
    // The largest pass of the largest planes stays far inside 64 bits.
    const pass_pixels largest(pass_of(16384, 16384, 1, 8, {k_clear, k_clear, k_clear, k_clear}, k_clear), 16384, 4);
    EXPECT_EQ(largest.begin(1, 1), (std::uint64_t{48} << 28) + 4 * ((std::uint64_t{1} << 28) + (1u << 28) / 3));
}

// ---- a render list and the frames it encodes ------------------------------

struct target_spec {
    std::int32_t width;
    std::int32_t height;
    std::int32_t samples;
    std::vector<load_op> colors;
    std::optional<load_op> depth;
    bool mipmaps = false; // of the colour attachments
};

// A scene at a 640 x 480 output whose targets are made from specs.
class pixel_scene {
public:
    explicit pixel_scene(extent output = {640, 480}) : h(interfaces::render_backend_type::opengl, output)
    {
        list = std::dynamic_pointer_cast<render_list>(interfaces::render_list::create("main"));
        h.owner->set_render_list(list);
        on = interfaces::layer::create("on");
        off = interfaces::layer::create("off");
        off->set_active(false);
    }

    std::shared_ptr<assets::render_target> make(const std::string& name, const target_spec& spec)
    {
        auto made = std::dynamic_pointer_cast<assets::render_target>(h.assets->create_render_target(name));
        made->set_extent(spec.width, spec.height);
        made->set_samples_count(spec.samples);
        int made_attachments = 0;
        const auto attach = [&](interfaces::attachment_type type, load_op load) {
            auto image =
                h.assets->create_image(name + "_" + std::to_string(made_attachments++), interfaces::image_type::attachment);
            auto attachment = image->as_attachment();
            attachment->set_type(type);
            interfaces::attachment_info info = attachment->get_info();
            info.load_behaviour = load;
            info.generate_mipmaps = spec.mipmaps && type == interfaces::attachment_type::color;
            attachment->set_info(info);
            made->add_attachment(image);
        };
        for (load_op load : spec.colors)
            attach(interfaces::attachment_type::color, load);
        if (spec.depth)
            attach(interfaces::attachment_type::depth, *spec.depth);
        targets[name] = made;
        return made;
    }

    const main_render_commands_encoder& encoder()
    {
        for (const auto& e : h.engine().get_assets_builder().get_backend_context().get_commands_aggregate().encoders())
            if (const auto* main = dynamic_cast<const main_render_commands_encoder*>(e.get()))
                return *main;
        throw std::logic_error("no main encoder");
    }

    ::zvl::fxr::render_commands frame()
    {
        h.owner->draw();
        return h.gpu->drawn;
    }

    test::scene_harness h;
    std::shared_ptr<render_list> list;
    std::shared_ptr<interfaces::layer> on;
    std::shared_ptr<interfaces::layer> off;
    std::map<std::string, std::shared_ptr<assets::render_target>> targets;
};

std::size_t count_of(const ::zvl::fxr::render_commands& commands, std::uint32_t type)
{
    return static_cast<std::size_t>(
        std::count_if(commands.begin(), commands.end(), [type](const auto& c) { return c.type == type; }));
}

// Targets at a 640 x 480 output and what a begin and a copy of each touch.
const std::map<std::string, target_spec>& target_specs()
{
    static const std::map<std::string, target_spec> specs{
        {"a", {100, 100, 1, {load_op::clear}, {}}},                          // begin 10000, copy 10000
        {"b", {200, 100, 1, {load_op::dont_care}, {}}},                      // 20000, 20000
        {"out", {0, 0, 1, {load_op::clear}, load_op::clear}},                // 614400, 307200
        {"ms", {50, 50, 4, {load_op::clear}, {}}},                           // 20000 (resolved), 2500
        {"mips", {100, 100, 1, {load_op::load}, {}, true}},                  // 13333 (chain made), 10000
        {"kept", {300, 300, 1, {load_op::load}, load_op::load}},             // 0, 90000
        {"wide", {400, 100, 1, {load_op::clear, load_op::clear}, {}}},       // 80000, 40000
    };
    return specs;
}

// Each case counts the same pixels in the list, when its tasks are set,
// and in the frame, when the encoder charges them, except where a task the
// encoder skips spares a begin.
TEST(frame_pixels, a_list_counts_and_a_frame_charges_each_begin_and_copy)
{
    struct step {
        const char* target;
        const char* blit = nullptr;
        bool active = true;
    };
    struct list_case {
        const char* what;
        std::vector<step> tasks;
        std::uint64_t listed;
        std::uint64_t charged;
        std::size_t begins;
        std::size_t copies;
    };
    const list_case cases[] = {
        {"alternating targets", {{"a"}, {"b"}, {"a"}, {"b"}}, 60000, 60000, 4, 0},
        {"one target", {{"a"}, {"a"}, {"a"}}, 10000, 10000, 1, 0},
        {"copies into a blit target", {{"a", "b"}, {"a", "b"}}, 50000, 50000, 1, 2},
        {"a copy into the target itself", {{"a", "a"}}, 20000, 20000, 1, 1},
        {"multisampled", {{"ms"}, {"a"}, {"ms"}}, 50000, 50000, 3, 0},
        {"mipmapped at each end", {{"mips"}, {"a"}, {"mips"}}, 36666, 36666, 3, 0},
        {"sized from the output", {{"out"}, {"a"}}, 624400, 624400, 2, 0},
        {"two cleared colours", {{"wide", "wide"}}, 120000, 120000, 1, 1},
        {"loaded attachments", {{"kept"}, {"a", "kept"}, {"kept"}}, 100000, 100000, 3, 1},
        {"an inactive task between two of one target", {{"a"}, {"b", nullptr, false}, {"a"}}, 40000, 10000, 1, 0},
    };
    for (const list_case& c : cases) {
        pixel_scene s;
        for (const auto& [name, spec] : target_specs())
            s.make(name, spec);
        for (const step& t : c.tasks) {
            const std::int32_t index = s.list->add_task(t.active ? s.on : s.off, s.targets.at(t.target), std::nullopt);
            if (t.blit != nullptr)
                s.list->set_task_blit_target(s.targets.at(t.blit), index);
        }
        EXPECT_EQ(s.list->frame_pixels(), c.listed) << c.what;
        s.h.build();
        const ::zvl::fxr::render_commands commands = s.frame();
        EXPECT_EQ(s.encoder().frame_pixels(), c.charged) << c.what;
        EXPECT_EQ(count_of(commands, ::zvl::fxr::begin_pass), c.begins) << c.what;
        EXPECT_EQ(count_of(commands, ::zvl::fxr::copy_pass), c.copies) << c.what;
    }
}

// A list may reach the bound, not pass it: a script's task or a blit target
// that would pass it is refused and leaves the list as it was; a task on the
// same target costs no begin, and a replaced blit target gives its copy back.
TEST(frame_pixels, a_call_past_the_bound_is_refused_and_changes_nothing)
{
    pixel_scene s;
    // 16384 x 16384, the largest side: one cleared plane is the bound.
    auto whole = s.make("whole", {16384, 16384, 1, {load_op::clear}, {}});
    auto a = s.make("a", target_specs().at("a"));
    auto b = s.make("b", target_specs().at("b"));
    s.list->add_task(s.on, whole, std::nullopt);
    s.list->add_task(s.off, whole, std::nullopt);
    ASSERT_EQ(s.list->frame_pixels(), k_bound);

    EXPECT_EQ(test::failure_text([&] { s.list->add_task(s.on, a, std::nullopt); }), k_refused);
    EXPECT_EQ(test::failure_text([&] { s.list->set_task_blit_target(a, 1); }), k_refused);
    EXPECT_EQ(s.list->get_tasks_count(), 2);
    EXPECT_EQ(s.list->tasks()[1].blit_target, nullptr);
    EXPECT_EQ(s.list->frame_pixels(), k_bound);

    s.list->clear();
    EXPECT_EQ(s.list->frame_pixels(), 0u);
    s.list->add_task(s.on, a, std::nullopt);
    s.list->set_task_blit_target(b, 0);
    EXPECT_EQ(s.list->frame_pixels(), 30000u);
    s.list->set_task_blit_target(a, 0);
    EXPECT_EQ(s.list->frame_pixels(), 20000u);
    s.list->set_task_blit_target(nullptr, 0);
    EXPECT_EQ(s.list->frame_pixels(), 10000u);
    EXPECT_EQ(test::failure_text([&] { s.list->set_task_blit_target(whole, 0); }), k_refused);
    auto nearly = s.make("nearly", {16384, 16383, 1, {load_op::clear}, {}});
    s.list->set_task_blit_target(nearly, 0);
    EXPECT_EQ(s.list->frame_pixels(), 10000u + 16384u * 16383u);
    s.list->set_task_blit_target(b, 0);
    EXPECT_EQ(s.list->frame_pixels(), 30000u);
}

// Targets of another implementation have no pass: nothing is counted.
TEST(frame_pixels, a_target_of_another_implementation_counts_nothing)
{
    pixel_scene s;
    s.list->add_task(s.on, test::opaque_target(), std::nullopt);
    s.list->set_task_blit_target(test::opaque_target(), 0);
    EXPECT_EQ(s.list->frame_pixels(), 0u);
}

// ---- effect configurations -------------------------------------------------

// `tasks` tasks over an empty layer cycling over `targets` targets of
// side x side (0: sized from the output), each task copying into "copy"
// when `copies` is set.
std::string cycling(std::size_t tasks, std::uint32_t side, std::size_t targets, bool copies)
{
    nlohmann::json config = {{"scene", "s"}, {"layers", {{"empty", nlohmann::json::object()}}}};
    config["assets"]["attachments"] = nlohmann::json::object();
    config["render_targets"] = nlohmann::json::object();
    for (std::size_t i = 0; i <= targets; ++i) {
        const std::string name = i == targets ? "copy" : "t" + std::to_string(i);
        config["assets"]["attachments"][name] = {{"type", "color"}};
        nlohmann::json target = {{"attachments", {name}}};
        if (side != 0) {
            target["width"] = side;
            target["height"] = side;
        }
        config["render_targets"][name] = target;
    }
    nlohmann::json list = nlohmann::json::array();
    for (std::size_t i = 0; i < tasks; ++i) {
        nlohmann::json task = {{"layer", "empty"}, {"render_target", "t" + std::to_string(i % targets)}};
        if (copies)
            task["blit"] = "copy";
        list.push_back(task);
    }
    config["render_list"]["main"] = list;
    return config.dump();
}

// What a configuration's frame counts at load: at the bound it loads, one
// pass past it is refused. An output-sized target is counted at the
// effect's size when the configuration is read; 32 passes the size of a 4K
// output load.
TEST(frame_pixels, a_configuration_past_the_bound_is_refused_at_load)
{
    constexpr std::uint64_t k_4k = std::uint64_t{3840} * 2160;
    struct config_case {
        const char* what;
        std::string config;
        extent output;
        std::optional<std::uint64_t> loaded; // empty: refused
    };
    const config_case cases[] = {
        {"16 begins of two alternating 4096-pixel squares", cycling(16, 4096, 2, false), {320, 240}, k_bound},
        {"17 of them", cycling(17, 4096, 2, false), {320, 240}, std::nullopt},
        {"6000 tasks on one 640-pixel square", cycling(6000, 640, 1, false), {320, 240}, 640 * 640},
        {"one begin and 15 copies of a 4096-pixel square", cycling(15, 4096, 1, true), {320, 240}, k_bound},
        {"one begin and 16 copies", cycling(16, 4096, 1, true), {320, 240}, std::nullopt},
        {"32 output-sized begins at 4K", cycling(32, 0, 2, false), {3840, 2160}, 32 * k_4k},
        {"33 of them", cycling(33, 0, 2, false), {3840, 2160}, std::nullopt},
        {"33 output-sized begins at 640 x 480", cycling(33, 0, 2, false), {640, 480}, 33 * 640 * 480},
    };
    for (const config_case& c : cases) {
        test::config_objects_case read;
        read.engine().set_effect_size(c.output);
        if (!c.loaded) {
            EXPECT_EQ(read.read_failure(c.config), k_refused) << c.what;
            continue;
        }
        read.read(c.config);
        const auto list = std::dynamic_pointer_cast<render_list>(read.scene->get_render_list());
        ASSERT_NE(list, nullptr) << c.what;
        EXPECT_EQ(list->frame_pixels(), *c.loaded) << c.what;
    }
}

} // namespace
