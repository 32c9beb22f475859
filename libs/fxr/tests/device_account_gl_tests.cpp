// The OpenGL back end charges every object to the effect's device account
// before it makes it: render-target storage (all of it before any is
// made), textures in the bytes they are stored in, buffers by their size.
// A refusal makes nothing and leaves what was there.

#include "fxr_gl_test.hpp"
#include "gl_scene.hpp"

#include <zvl/fxr/device_account.hpp>
#include <zvl/fxr/fxr_gl/gl_device.hpp>
#include <zvl/utils/limit_error.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace zvl;
using fxr::device_use;

constexpr std::uint64_t k_unlimited = ~std::uint64_t{0};

class device_account_gl : public test::fxr_gl_test {};

TEST_F(device_account_gl, the_build_charges_each_pass_in_the_bytes_its_storage_holds)
{
    test::gl_scene scene;
    // 8 x 4, sampled texture with its mip chain plus a second colour
    // attachment and a depth attachment as renderbuffers.
    const std::uint32_t mipmapped = scene.add_texture(true);
    auto plain = test::color_attachment(fxr::no_handler, {}, 1, fxr::attachment_format::RGBA16F);
    scene.add_pass(8, 4, {test::color_attachment(mipmapped), plain});
    scene.resources.passes.back().depth_attachment_ =
        test::color_attachment(fxr::no_handler, {1, 0, 0, 0}, 1, fxr::attachment_format::DEPTH24);
    // 16 x 16 at four samples, resolved into its texture.
    const std::uint32_t resolved = scene.add_texture();
    scene.add_pass(16, 16, {test::color_attachment(resolved)}, 1.0f, 4);
    // Sized from a 32 x 32 output at half scale, made on first use.
    const std::uint32_t later = scene.add_texture();
    scene.add_pass(0, 0, {test::color_attachment(later)}, 0.5f);
    scene.resources.passes.back().allocated_on_first_use_ = true;

    const auto account = std::make_shared<fxr::device_account>(k_unlimited);
    fxr::gl_device device(32, 32, scene.resources, account);
    device.create_textures(scene.resources);
    device.create_framebuffers(scene.resources);

    EXPECT_EQ(account->charge_of(device_use::texture, mipmapped), (32u + 8 + 2 + 1) * 4);
    EXPECT_EQ(account->charge_of(device_use::pass, 0), 32u * 8 + 32u * 4);
    EXPECT_EQ(account->charge_of(device_use::texture, resolved), 256u * 4);
    EXPECT_EQ(account->charge_of(device_use::pass, 1), 256u * 4 * 4);
    // Charged at the build though its storage waits for its first use: no
    // draw is refused later.
    EXPECT_TRUE(device.passes[2].waits_for_first_use());
    EXPECT_EQ(account->charge_of(device_use::texture, later), 16u * 16 * 4);
    expect_no_gl_errors();
}

TEST_F(device_account_gl, a_build_past_the_account_makes_no_storage_at_all)
{
    test::gl_scene scene;
    std::vector<std::uint32_t> textures;
    for (int i = 0; i < 4; ++i) {
        textures.push_back(scene.add_texture());
        scene.add_pass(64, 64, {test::color_attachment(textures.back())});
    }
    // Room for three of the four 16 KiB passes; their size is their own,
    // the output makes no room for them.
    const auto account = std::make_shared<fxr::device_account>(3 * 64 * 64 * 4 + 100);
    fxr::gl_device device(64, 64, scene.resources, account);
    const std::uint64_t uniforms = account->charge_of(device_use::uniforms, 0);
    try {
        device.create_textures(scene.resources);
        FAIL() << "built past the account";
    } catch (const limit_error& e) {
        const std::string expected =
            "The effect's render targets would hold 16384 bytes for render target 3 beside the " +
            std::to_string(3 * 16384 + uniforms) + " bytes of the others, past their limit of 49252 bytes";
        EXPECT_TRUE(std::string(e.what()).ends_with(expected)) << e.what();
    }
    for (const fxr::gl_texture& texture : device.textures)
        EXPECT_EQ(texture.own_name, 0u);
    for (const fxr::gl_pass& pass : device.passes)
        EXPECT_EQ(pass.framebuffer, 0u);
}

TEST_F(device_account_gl, a_resize_the_account_refuses_keeps_the_pass_at_its_size)
{
    test::gl_scene scene;
    const std::uint32_t texture = scene.add_texture();
    // Eight times the output's side: 256 bytes an output pixel, past the
    // room the output makes for it (64 bytes a pixel).
    scene.add_pass(0, 0, {test::color_attachment(texture)}, 8.0f);
    // Room for the 512 x 512 storage (1 MiB) besides the parameters'
    // buffer, with a 64 x 64 output's 256 KiB; not for 1024 x 1024.
    const auto account = std::make_shared<fxr::device_account>(1024 * 1024 + 1024);
    fxr::gl_device device(32, 32, scene.resources, account);
    device.create_textures(scene.resources);
    device.create_framebuffers(scene.resources);
    ASSERT_EQ(account->charge_of(device_use::texture, texture), 256u * 256 * 4);

    device.resize(128, 128);
    EXPECT_EQ(device.passes[0].width, 256u);
    EXPECT_EQ(account->charge_of(device_use::texture, texture), 256u * 256 * 4);
    device.resize(64, 64);
    EXPECT_EQ(device.passes[0].width, 512u);
    EXPECT_EQ(account->charge_of(device_use::texture, texture), 512u * 512 * 4);
    expect_no_gl_errors();
}

TEST_F(device_account_gl, uploads_are_charged_first_and_a_refused_one_leaves_the_texture_as_it_was)
{
    test::gl_scene scene;
    const std::uint32_t texture = scene.add_texture(true);
    const auto account = std::make_shared<fxr::device_account>(1024);
    fxr::gl_device device(4, 4, scene.resources, account);
    device.create_textures(scene.resources);

    const std::vector<std::uint8_t> red(4 * 4 * 4, 0xFF);
    const auto rgba8 = static_cast<std::uint32_t>(fxr::attachment_format::RGBA8);
    device.upload_texture(texture, rgba8, 4, 4, 1, 0, red.data(), {"small"});
    // With the mip chain the upload regenerates: 16 + 4 + 1 pixels.
    EXPECT_EQ(account->charge_of(device_use::texture, texture), 21u * 4);

    const std::vector<std::uint8_t> big(32 * 32 * 4, 0);
    EXPECT_THROW(device.upload_texture(texture, rgba8, 32, 32, 1, 0, big.data(), {"big"}), limit_error);
    EXPECT_EQ(account->charge_of(device_use::texture, texture), 21u * 4);
    EXPECT_EQ(device.textures[texture].width, 4u);
    gl::glBindTexture(GL_TEXTURE_2D, device.textures[texture].bound_name);
    EXPECT_EQ(texture_rgba(GL_TEXTURE_2D, 0, 16), red);

    // The library's own upload is never refused; the host's counts nothing.
    device.upload_texture(texture, rgba8, 32, 32, 1, 0, big.data(), {"placeholder", 0, fxr::charge_kind::library});
    EXPECT_EQ(account->charge_of(device_use::texture, texture), (1024u + 256 + 64 + 16 + 4 + 1) * 4);
    device.upload_texture(texture, rgba8, 32, 32, 1, 0, big.data(), {"camera", 0, fxr::charge_kind::host});
    EXPECT_EQ(account->charged(), account->charge_of(device_use::uniforms, 0));
    expect_no_gl_errors();
}

TEST_F(device_account_gl, buffers_are_charged_by_size_at_the_build_and_when_replaced)
{
    test::gl_scene scene;
    const std::uint32_t source = scene.add_fullscreen_source();
    scene.resources.vertex_sources[source].dynamic_data_size = 48;
    scene.resources.index_sources.push_back({std::vector<std::uint8_t>(12, 0), false, "indices"});
    const auto account = std::make_shared<fxr::device_account>(4096);
    fxr::gl_device device(4, 4, scene.resources, account);
    device.create_buffers(scene.resources, false);
    EXPECT_EQ(account->charge_of(device_use::vertices, source), 24u + 48);
    EXPECT_EQ(account->charge_of(device_use::indices, 0), 12u);

    const std::vector<std::uint8_t> vertices(240, 0);
    const std::vector<std::uint8_t> indices(60, 0);
    device.upload_mesh(source, vertices.data(), vertices.size(), 0, indices.data(), indices.size());
    EXPECT_EQ(account->charge_of(device_use::vertices, source), 240u + 48);
    EXPECT_EQ(account->charge_of(device_use::indices, 0), 60u);

    // Geometry may hold a quarter of the account, 1,024 bytes: indices past
    // it refuse the whole upload, the vertices too.
    const std::vector<std::uint8_t> more_vertices(480, 0);
    const std::vector<std::uint8_t> too_many(600, 0);
    EXPECT_THROW(
        device.upload_mesh(source, more_vertices.data(), more_vertices.size(), 0, too_many.data(), too_many.size()),
        limit_error);
    EXPECT_EQ(account->charge_of(device_use::vertices, source), 240u + 48);
    EXPECT_EQ(account->charge_of(device_use::indices, 0), 60u);
    expect_no_gl_errors();
}

} // namespace
