// The bytes an effect's textures hold, bounded as a whole: what each road
// that makes pixels charges, that reloads replace a charge, that freeing
// gives it back, and that loads past the bound are refused, from the file's
// header when there is one.

#include "assets_test_support.hpp"
#include "config_test_support.hpp"
#include "image_kinds_support.hpp"

#include <zvl/interfaces/text_texture.hpp>
#include <zvl/interfaces/texture.hpp>
#include <zvl/scene/internal/assets/resource.hpp>
#include <zvl/scene/internal/io/texture_file.hpp>
#include <zvl/scene/internal/assets/images/text_texture.hpp>
#include <zvl/scene/internal/assets/images/texture.hpp>
#include <zvl/scene/internal/render/fxr_renderer/misc/ktx_conversion.hpp>
#include <zvl/test_support/image_headers.hpp>
#include <zvl/utils/limit_error.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zvl;
using test::byte_vector;

// 16 x 16 RGBA pixels a file: 1,024 bytes decoded. The effect's budget is
// two images of 32 x 32 pixels at 4 bytes: 8,192 bytes, eight such files.
constexpr std::uint64_t k_image_pixels = 32 * 32;
constexpr std::uint64_t k_limit = 8192;
constexpr std::uint64_t k_file_bytes = 16 * 16 * 4;
// Resources may pass the limit by one image.
constexpr std::uint64_t k_resource_limit = k_limit + k_image_pixels * 4;

byte_vector solid_png(std::uint8_t value)
{
    return test::png_bytes(16, 16, 4, byte_vector(k_file_bytes, value));
}

class image_budget_test : test::scoped_pixel_budget, public test::assets_fixture {
public:
    void write_bytes(const std::string& name, const byte_vector& bytes)
    {
        write(effect_folder() / name, std::string(bytes.begin(), bytes.end()));
    }

protected:
    image_budget_test() : test::scoped_pixel_budget(k_image_pixels)
    {
        write_bytes("a.png", solid_png(10));
        write_bytes("b.png", solid_png(200));
    }

    const fxr::device_account& budget() { return textures().account(); }

    std::shared_ptr<interfaces::texture> new_texture(const std::string& name)
    {
        return manager.create_image(name, interfaces::image_type::texture)->as_texture();
    }

    static std::uint64_t charge_of(const interfaces::texture& t, const fxr::device_account& b)
    {
        return b.charge_of(fxr::device_use::texture,
                           static_cast<std::uint32_t>(dynamic_cast<const assets::texture&>(t).get_texture_handle()));
    }
};

TEST_F(image_budget_test, loads_into_new_images_stop_at_the_bound_while_reloads_into_one_keep_one_charge)
{
    ASSERT_EQ(budget().limit(), k_limit);
    const std::uint64_t base = budget().charged();

    const auto one = new_texture("one");
    for (int i = 0; i < 40; ++i) {
        one->load(i % 2 == 0 ? "a.png" : "b.png");
        ASSERT_EQ(budget().charged(), base + k_file_bytes) << i;
    }

    std::uint64_t loaded = 1;
    std::string refusal;
    for (int i = 0; i < 40 && refusal.empty(); ++i) {
        const auto made = new_texture("t" + std::to_string(i));
        try {
            made->load("a.png");
            ++loaded;
        } catch (const limit_error& e) {
            refusal = e.what();
            EXPECT_EQ(charge_of(*made, budget()), 0u);
        }
    }
    EXPECT_EQ(loaded, (k_limit - base) / k_file_bytes);
    EXPECT_EQ(budget().charged(), base + loaded * k_file_bytes);
    const std::string expected = "The effect's images would hold 1024 bytes for t" + std::to_string(loaded - 1) +
                                 " beside the " + std::to_string(base + loaded * k_file_bytes) +
                                 " bytes of the others, past their limit of 8192 bytes";
    EXPECT_TRUE(refusal.ends_with(expected)) << refusal;

    // At the bound, the one image still reloads, by path and by descriptor.
    one->load("b.png");
    const int fd = ::open((effect_folder() / "a.png").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    one->load_by_fd(fd);
    ::close(fd);
    EXPECT_EQ(budget().charged(), base + loaded * k_file_bytes);
}

TEST_F(image_budget_test, a_load_past_the_bound_is_refused_from_the_header_before_decoding)
{
    // The header declares 32 x 32 RGBA pixels (4,096 bytes) and the file
    // holds none: a decoder would fail on it, the budget refuses first.
    write_bytes("header_only.png", test::png_header_declaring(32, 32));
    const auto probe = new_texture("probe");
    EXPECT_THROW(probe->load("header_only.png"), std::runtime_error);
    try {
        probe->load("header_only.png");
    } catch (const limit_error&) {
        FAIL() << "refused by the budget while it had room";
    } catch (const std::runtime_error&) {
    }

    // Fill the budget to less than 4,096 bytes from its limit.
    for (int i = 0; budget().limit() - budget().charged() >= 4096; ++i)
        new_texture("fill" + std::to_string(i))->load("a.png");
    const std::uint64_t charged = budget().charged();
    EXPECT_THROW(probe->load("header_only.png"), limit_error);
    EXPECT_EQ(budget().charged(), charged);
}

// One road that makes a texture's pixels, the bytes it charges, and the
// same road again (a reload or a redraw), which replaces that charge.
struct road {
    const char* name;
    std::uint64_t bytes;
    std::function<std::shared_ptr<assets::image>(image_budget_test&, fxr_render_engine&, const resource_context&)>
        make;
};

class image_roads : public image_budget_test, public ::testing::WithParamInterface<road> {};

TEST_P(image_roads, charge_their_texture_once_and_give_it_back_when_freed)
{
    const road& row = GetParam();
    const std::uint64_t base = budget().charged();
    const std::size_t textures_before = budget().charges(fxr::device_use::texture);
    {
        const std::shared_ptr<assets::image> made = row.make(*this, r.engine, context);
        const auto handle = static_cast<std::uint32_t>(made->get_texture_handle());
        EXPECT_EQ(budget().charge_of(fxr::device_use::texture, handle), row.bytes);
        EXPECT_EQ(budget().charged(), base + row.bytes);
        EXPECT_EQ(budget().charges(fxr::device_use::texture), textures_before + 1);
    }
    // Freed before the GPU build: the texture goes, and its charge.
    EXPECT_EQ(budget().charged(), base);
    EXPECT_EQ(budget().charges(fxr::device_use::texture), textures_before);
}

std::shared_ptr<assets::texture> bare_texture(fxr_render_engine& engine, const resource_context& context)
{
    return std::make_shared<assets::texture>("bare", &engine, context);
}

const road k_roads[] = {
    {"file_twice", k_file_bytes,
     [](image_budget_test&, fxr_render_engine& e, const resource_context& c) {
         auto t = bare_texture(e, c);
         t->load("a.png");
         t->load("b.png");
         return t;
     }},
    {"pixels_made_by_code_twice", 8 * 4 * 4,
     [](image_budget_test&, fxr_render_engine& e, const resource_context& c) {
         auto t = bare_texture(e, c);
         const byte_vector pixels(8 * 4 * 4, 7);
         for (int i = 0; i < 2; ++i)
             t->upload_pixels(data_t::create_non_owning(pixels.data(), pixels.size()), 8, 4,
                              interfaces::pixel_format_type::rgba8);
         return t;
     }},
    // A container is charged what the device stores of it, not its size.
    {"container_twice", 2 * 2 * 4,
     [](image_budget_test&, fxr_render_engine& e, const resource_context& c) {
         auto t = bare_texture(e, c);
         const byte_vector ktx = convert_to_ktx(ktx_meta{3, 2, 2, 1, 1, 1, 1}, byte_vector(16, 1).data(), 16);
         t->upload_container_view(ktx.data(), ktx.size());
         t->upload_container_view(ktx.data(), ktx.size());
         return t;
     }},
    {"text_drawn_twice", 16 * 8,
     [](image_budget_test& f, fxr_render_engine& e, const resource_context& c) -> std::shared_ptr<assets::image> {
         f.write_bytes("font.ttf", test::file_bytes(test::k_dejavu_sans));
         auto t = std::make_shared<assets::text_texture>("text", &e, c);
         t->set_width(16);
         t->set_height(8);
         t->set_font("font.ttf");
         t->set_text("Hi");
         return t;
     }},
};

INSTANTIATE_TEST_SUITE_P(roads, image_roads, ::testing::ValuesIn(k_roads),
                         [](const ::testing::TestParamInfo<road>& info) { return std::string(info.param.name); });

TEST_F(image_budget_test, a_text_past_the_bound_is_refused_before_it_is_drawn)
{
    write_bytes("font.ttf", test::file_bytes(test::k_dejavu_sans));
    for (int i = 0; budget().limit() - budget().charged() >= 32 * 32; ++i)
        new_texture("fill" + std::to_string(i))->load("a.png");
    const std::uint64_t charged = budget().charged();
    auto text = std::dynamic_pointer_cast<assets::text_texture>(
        manager.create_image("label", interfaces::image_type::text_texture));
    text->set_font("font.ttf");
    text->set_width(32);
    EXPECT_THROW(text->set_height(32), limit_error);
    EXPECT_EQ(budget().charged(), charged);
}

// Image resources (a script's createResource, a configuration texture's
// background load) hold their decoded bytes apart from the textures.
class image_resource_budget : public image_budget_test {
protected:
    std::shared_ptr<assets::image_resource> create(const std::string& path)
    {
        return std::dynamic_pointer_cast<assets::image_resource>(manager.create_resource(path));
    }
    // Tasks of the resources made finish before the folders go.
    ~image_resource_budget() override { gcd_scheduler::instance().wait_idle(); }
};

TEST_F(image_resource_budget, a_resource_holds_its_decoded_bytes_from_the_header_before_anything_decodes)
{
    const std::uint64_t base = budget().charged();
    // 32 x 32 RGBA declared, no pixels: only the header can say 4,096.
    write_bytes("header_only.png", test::png_header_declaring(32, 32));
    // A grey file decodes to one byte a pixel.
    write_bytes("grey.png", test::png_bytes(16, 8, 1, byte_vector(16 * 8, 9)));
    // A JPEG whose frame header lies behind 128 KiB of metadata, past the
    // first bytes read: three components decode to four bytes a pixel.
    byte_vector far_jpeg = {0xFF, 0xD8};
    for (int i = 0; i < 2; ++i) {
        far_jpeg.insert(far_jpeg.end(), {0xFF, 0xE1, 0xFF, 0xFF});
        far_jpeg.insert(far_jpeg.end(), 0xFFFF - 2, 0);
    }
    const byte_vector frame = test::jpeg_header_declaring(8, 4);
    far_jpeg.insert(far_jpeg.end(), frame.begin() + 2, frame.end());
    write_bytes("far.jpg", far_jpeg);

    const auto header_only = create("header_only.png");
    EXPECT_EQ(header_only->hold().bytes(), 4096u);
    EXPECT_EQ(budget().held_apart(), 4096u);
    EXPECT_EQ(budget().charged(), base + 4096);
    const auto grey = create("grey.png");
    EXPECT_EQ(grey->hold().bytes(), 16u * 8);
    const auto far = create("far.jpg");
    EXPECT_EQ(far->hold().bytes(), 8u * 4 * 4);
    const auto file = create("a.png");
    EXPECT_EQ(file->hold().bytes(), k_file_bytes);
    EXPECT_EQ(budget().held_apart(), 4096 + 16 * 8 + 8 * 4 * 4 + k_file_bytes);
    // The textures' own charges are untouched.
    EXPECT_EQ(budget().charged() - budget().held_apart(), base);

    // What decodes takes what was held; what cannot decode fails as before,
    // not for the budget.
    EXPECT_EQ(file->value().size, k_file_bytes);
    EXPECT_EQ(grey->value().size, 16u * 8);
    for (const auto& broken : {header_only, far}) {
        try {
            broken->value();
            ADD_FAILURE() << broken->path() << " decoded";
        } catch (const limit_error& e) {
            ADD_FAILURE() << e.what();
        } catch (const std::runtime_error&) {
        }
    }
}

TEST_F(image_resource_budget, past_the_bound_creation_is_refused_with_the_text_and_holds_nothing)
{
    const std::uint64_t base = budget().charged();
    std::vector<std::shared_ptr<assets::image_resource>> kept;
    std::string refusal;
    for (int i = 0; i < 40 && refusal.empty(); ++i) {
        try {
            kept.push_back(create("a.png"));
        } catch (const limit_error& e) {
            refusal = e.what();
        }
    }
    ASSERT_EQ(kept.size(), (k_resource_limit - base) / k_file_bytes);
    const std::uint64_t held = kept.size() * k_file_bytes;
    EXPECT_EQ(budget().held_apart(), held);
    const std::string expected = "The effect's images would hold 1024 bytes for a.png beside the " +
                                 std::to_string(base + held) + " bytes of the others, past their limit of 12288 bytes";
    EXPECT_TRUE(refusal.ends_with(expected)) << refusal;

    // A texture load meets the same bound, as does a header declaring more.
    write_bytes("header_only.png", test::png_header_declaring(32, 32));
    EXPECT_THROW(create("header_only.png"), limit_error);
    EXPECT_THROW(new_texture("late")->load("a.png"), limit_error);
    EXPECT_EQ(budget().charged(), base + held);
    // Bytes and names that are no images are not held.
    write_bytes("notes.bin", byte_vector(4096, 1));
    EXPECT_NO_THROW(manager.create_resource("notes.bin"));
    EXPECT_NO_THROW(manager.create_resource(""));
    EXPECT_EQ(budget().charged(), base + held);
}

TEST_F(image_resource_budget, the_bytes_go_back_when_the_resource_goes_on_whatever_thread)
{
    const std::uint64_t base = budget().charged();
    auto collected = create("a.png");
    auto dropped_unread = create("b.png");
    auto elsewhere = create("a.png");
    EXPECT_EQ(budget().charged(), base + 3 * k_file_bytes);
    EXPECT_EQ(collected->value().size, k_file_bytes);
    collected.reset();
    EXPECT_EQ(budget().charged(), base + 2 * k_file_bytes);
    dropped_unread.reset();
    EXPECT_EQ(budget().charged(), base + k_file_bytes);
    std::thread([held = std::move(elsewhere)]() mutable { held.reset(); }).join();
    EXPECT_EQ(budget().charged(), base);
    EXPECT_EQ(budget().held_apart(), 0u);

    // With the bytes back, the bound has room for as many as before.
    std::vector<std::shared_ptr<assets::image_resource>> kept;
    for (std::uint64_t i = 0; i < (k_resource_limit - base) / k_file_bytes; ++i)
        kept.push_back(create("a.png"));
    EXPECT_THROW(create("a.png"), limit_error);
}

TEST_F(image_resource_budget, a_resource_outliving_its_effect_lets_go_of_nothing_it_no_longer_has)
{
    auto other = std::make_unique<test::recording_engine>();
    manager.set_render_engine(&other->engine);
    auto kept = create("a.png");
    manager.set_render_engine(&r.engine);
    const std::weak_ptr<fxr::device_account> gone = other->engine.device_account_link();
    EXPECT_EQ(gone.lock()->held_apart(), k_file_bytes);
    EXPECT_EQ(budget().held_apart(), 0u);

    other.reset();
    EXPECT_TRUE(gone.expired());
    // The pixels are the resource's: they still decode and still go with it.
    EXPECT_EQ(kept->value().size, k_file_bytes);
    EXPECT_FALSE(kept->hold().held_in(budget()));
    kept.reset();
    EXPECT_EQ(budget().held_apart(), 0u);
}

TEST_F(image_resource_budget, a_texture_takes_a_resource_it_is_given_though_both_are_counted)
{
    const std::uint64_t base = budget().charged();
    auto source = create("a.png");
    // Textures fill the rest: less than one file's bytes are left.
    for (int i = 0; budget().limit() - budget().charged() >= k_file_bytes; ++i)
        new_texture("fill" + std::to_string(i))->load("b.png");
    const std::uint64_t full = budget().charged();
    const auto target = new_texture("target");
    // A file read into a new image is refused; the resource's pixels are
    // already held, and the texture's copy stands for them once they go.
    EXPECT_THROW(target->load("b.png"), limit_error);
    target->load_resource(source);
    EXPECT_EQ(charge_of(*target, budget()), k_file_bytes);
    EXPECT_EQ(budget().charged(), full + k_file_bytes);
    // While both are kept, no image more is let in, and resources only
    // within one image past the limit.
    EXPECT_THROW(new_texture("more")->load("a.png"), limit_error);
    {
        std::vector<std::shared_ptr<assets::image_resource>> more;
        EXPECT_THROW(for (int i = 0; i < 40; ++i) more.push_back(create("a.png")), limit_error);
        EXPECT_LE(budget().charged(), k_resource_limit);
        EXPECT_GT(budget().charged() + k_file_bytes, k_resource_limit);
    }
    source.reset();
    EXPECT_EQ(budget().charged(), full);
    EXPECT_EQ(budget().held_apart(), 0u);
    EXPECT_GE(full, base + k_file_bytes);

    // Another effect's resource is counted in full here.
    auto other = std::make_unique<test::recording_engine>();
    manager.set_render_engine(&other->engine);
    auto foreign = create("a.png");
    manager.set_render_engine(&r.engine);
    const auto second = new_texture("second");
    EXPECT_THROW(second->load_resource(foreign), limit_error);
}

// One texture alternates two images at the per-image bound through
// resources dropped once shown: the texture holds one while the next is
// made, beside the effect's other image. Within the limit only by the one
// image resources may pass it by.
TEST_F(image_resource_budget, images_at_the_bound_swap_through_dropped_resources)
{
    write_bytes("big_a.png", test::png_bytes(32, 32, 4, byte_vector(4096, 1)));
    write_bytes("big_b.png", test::png_bytes(32, 32, 4, byte_vector(4096, 2)));
    new_texture("other")->load("a.png");
    const auto shown = new_texture("shown");
    for (int i = 0; i < 6; ++i)
        EXPECT_NO_THROW(shown->load_resource(create(i % 2 ? "big_a.png" : "big_b.png"))) << i;
    EXPECT_EQ(charge_of(*shown, budget()), 4096u);
    EXPECT_EQ(budget().held_apart(), 0u);

    // Past that the account still refuses: two images kept beside it.
    const auto kept = create("big_a.png");
    EXPECT_THROW(create("big_b.png"), limit_error);
    EXPECT_THROW(new_texture("more")->load_resource(kept), limit_error);
}

class config_image_budget : test::scoped_pixel_budget, public test::config_fixture {
protected:
    config_image_budget() : test::scoped_pixel_budget(k_image_pixels) {}
};

TEST_F(config_image_budget, configuration_images_past_the_bound_fail_the_load_with_the_refusal)
{
    write(effect_folder() / "a.png", [] {
        const byte_vector png = solid_png(10);
        return std::string(png.begin(), png.end());
    }());
    // Eight files fill the effect's 8,192 bytes only when nothing else is
    // charged; one more cannot fit whatever is.
    std::string items;
    for (int i = 0; i < 9; ++i)
        items += std::string(i == 0 ? "" : ",") + "\"i" + std::to_string(i) +
                 "\": {\"type\": \"texture\", \"file_name\": \"a.png\"}";
    const std::string failure =
        load_failure<limit_error>(R"({"scene": "s", "assets": {"images": {)" + items + "}}}");
    EXPECT_NE(failure.find("past their limit of 8192 bytes"), std::string::npos) << failure;
    const fxr::device_account& budget =
        engine().get_assets_builder().get_backend_context().get_textures_builder().account();
    // The decoded files held for the images may pass the limit by one
    // image, no more.
    EXPECT_LE(budget.charged(), k_resource_limit);
    EXPECT_GE(budget.charged(), k_limit - k_file_bytes + 1);
}

TEST_F(config_image_budget, configuration_images_load_while_their_decoded_files_are_held)
{
    // 4,096 and 1,024 bytes: each file's pixels are held from the header
    // on, and each is copied into its texture while the others' files are
    // still held; the files go once copied.
    write(effect_folder() / "big.png", [] {
        const byte_vector png = test::png_bytes(32, 32, 4, byte_vector(32 * 32 * 4, 5));
        return std::string(png.begin(), png.end());
    }());
    write(effect_folder() / "a.png", [] {
        const byte_vector png = solid_png(10);
        return std::string(png.begin(), png.end());
    }());
    const fxr::device_account& budget =
        engine().get_assets_builder().get_backend_context().get_textures_builder().account();
    const std::uint64_t base = budget.charged();
    ASSERT_LE(base + 4096 + k_file_bytes, k_limit);
    load(R"({"scene": "s", "assets": {"images": {)"
         R"("big": {"type": "texture", "file_name": "big.png"}, "small": {"type": "texture", "file_name": "a.png"}}}})");
    EXPECT_EQ(budget.held_apart(), 0u);
    EXPECT_EQ(budget.charged(), base + 4096 + k_file_bytes);
}

} // namespace
