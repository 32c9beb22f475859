/*
 * Checks the storage behind the engine's resources and the encoders that turn it into draw
 * commands. A pool hands out numbered records, takes them back for reuse and finally gives up the
 * whole list, while the resources manager maps handlers to passes, parameter lists, meshes and
 * morphs. Encoders look passes up in that manager and append commands to a shared list, with the
 * aggregate running them in order after a static position pass that is drawn once per request. Bad
 * handlers must throw before anything is changed or appended.
 */
#include <zvl/fxr/frame_resources.hpp>
#include <zvl/scene/internal/render/fxr_renderer/builders/fxr_resources_manager.hpp>
#include <zvl/scene/internal/render/fxr_renderer/builders/render_commands/render_commands_encoder.hpp>
#include <zvl/scene/internal/render/fxr_renderer/resources_pool.hpp>

#include "thrown_text.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace zvl;

using test::thrown_text;

// Common start of the pool's failure texts. The tests add the number and the condition and compare
// the whole string, so a change to either in the pool's checks has to be repeated here.
constexpr const char* k_pool = "At libs/scene/zvl/scene/internal/render/fxr_renderer/resources_pool:";

// The function passed in makes the placeholder that a released record is overwritten with. It has
// no_handler in its first two fields, so it can be told from a zeroed record.
resources_pool<fxr::drawable_info> drawable_pool()
{
    return resources_pool<fxr::drawable_info>([] {
        return fxr::drawable_info{fxr::no_handler, fxr::no_handler, 0, 0};
    });
}

TEST(resources_pool, hands_out_handlers_in_order_then_the_last_released_first)
{
    auto pool = drawable_pool();
    EXPECT_EQ(pool.acquire().handler, 0u);
    EXPECT_EQ(pool.acquire().handler, 1u);
    EXPECT_EQ(pool.acquire().handler, 2u);
    pool.release(0);
    pool.release(2);
    // Released handlers are reused last in, first out: 0 and then 2 were released, so 2 comes back
    // before 0. With none left to reuse, the pool grows and gives 3.
    EXPECT_EQ(pool.acquire().handler, 2u);
    EXPECT_EQ(pool.acquire().handler, 0u);
    EXPECT_EQ(pool.acquire().handler, 3u);
}

TEST(resources_pool, released_records_hold_the_placeholder_and_reused_ones_are_zeroed)
{
    auto pool = drawable_pool();
    auto first = pool.acquire();
    first.resource = {7, 8, 9, 10};
    // Writing through the returned resource changes the record in the pool itself, even through a
    // temporary: the 3 stored here is found again in records[1].count.
    pool.acquire().resource = {1, 2, 3, 4};
    pool.release(0);

    std::vector<fxr::drawable_info> handed = [&] {
        // Despite its name this is a new pool, not a copy of the one above. It shows that a pool
        // with nothing acquired hands over an empty list.
        auto copy = drawable_pool();
        return copy.take_resources();
    }();
    EXPECT_TRUE(handed.empty());

    auto reused = pool.acquire();
    EXPECT_EQ(reused.handler, 0u);
    // A reused record holds zeros, neither the old values 7, 8 and 9 nor the placeholder's
    // no_handler, so the caller has to fill in every field it needs.
    EXPECT_EQ(reused.resource.vertex_source, 0u);
    EXPECT_EQ(reused.resource.index_source, 0u);
    EXPECT_EQ(reused.resource.count, 0u);
    // Released once more so that record 0 holds the placeholder at the hand-over. Released records
    // stay in the list, which keeps the index of record 1 valid.
    pool.release(0);

    std::vector<fxr::drawable_info> records = pool.take_resources();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].vertex_source, fxr::no_handler);
    EXPECT_EQ(records[0].index_source, fxr::no_handler);
    EXPECT_EQ(records[0].count, 0u);
    EXPECT_EQ(records[1].count, 3u);
    // After the hand-over the pool starts again from 0.
    EXPECT_EQ(pool.acquire().handler, 0u);
}

TEST(resources_pool, placeholders_of_index_sources_and_textures)
{
    resources_pool<fxr::index_source> indices([] { return fxr::index_source{{0, 0}, false, {}}; });
    auto acquired = indices.acquire();
    acquired.resource.data = {1, 2, 3, 4};
    acquired.resource.is_32bit = true;
    indices.release(acquired.handler);
    // The placeholder carries two zero bytes of its own, so release replaces the four bytes
    // written above instead of emptying the data.
    EXPECT_EQ(indices.take_resources()[0].data, (std::vector<std::uint8_t>{0, 0}));

    resources_pool<fxr::texture_info> textures([] { return fxr::texture_info{}; });
    auto texture = textures.acquire();
    texture.resource.data = {1, 2};
    texture.resource.mipmaps = true;
    textures.release(texture.handler);
    // The list is kept in a variable because taking it resets the pool, and a second call could
    // not return the same records.
    auto records = textures.take_resources();
    EXPECT_TRUE(records[0].data.empty());
    EXPECT_FALSE(records[0].mipmaps);
}

TEST(resources_pool, bad_handlers_fail_with_their_checks)
{
    auto pool = drawable_pool();
    pool.acquire();
    pool.release(0);
    // The bound is checked before the free flag, since a flag can only be read for a handler
    // within range. With one record, released, handler 0 passes the bound and fails on the flag,
    // while 1 already fails the bound.
    const std::string freed = std::string(k_pool) + "71. !m_resource_is_free_flags[handler]";
    const std::string bound = std::string(k_pool) + "70. handler < m_resources.size()";
    EXPECT_EQ(thrown_text<std::logic_error>([&] { pool.release(0); }), freed);
    EXPECT_EQ(thrown_text<std::logic_error>([&] { pool.get(0); }), freed);
    EXPECT_EQ(thrown_text<std::logic_error>([&] { pool.get(1); }), bound);
    EXPECT_EQ(thrown_text<std::logic_error>([&] { pool.release(fxr::no_handler); }), bound);
}

TEST(fxr_resources_manager, look_ups_of_unknown_handlers_fail_with_their_texts)
{
    fxr_resources_manager manager;
    // Gives access to the const overloads. They fail with a different number in the text than the
    // others, so both kinds appear in the table below.
    const fxr_resources_manager& constant = manager;
    const std::string path = "At libs/scene/zvl/scene/internal/render/fxr_renderer/builders/fxr_resources_manager:";
    struct look_up_case {
        std::function<void()> look_up;
        std::string text;
    };
    const look_up_case cases[] = {
        {[&] { manager.get_pass(fxr::no_handler); }, path + "34. cannot find pass.: has_pass(handler)"},
        {[&] { constant.get_params_list(fxr::no_handler); },
         path + "60. cannot find params list.: has_params_list(handler)"},
        {[&] { manager.get_params_list(fxr::no_handler); },
         path + "67. cannot find params list.: has_params_list(handler)"},
        {[&] { constant.get_mesh(fxr::no_handler); }, path + "81. cannot find mesh.: has_mesh(handler)"},
        {[&] { manager.get_mesh(fxr::no_handler); }, path + "88. cannot find mesh.: has_mesh(handler)"},
        {[&] { manager.get_morph(fxr::no_handler); }, path + "115. cannot find morph.: has_morph(handler)"},
        {[&] { manager.get_pass(~std::uint64_t{0}); }, path + "34. cannot find pass.: has_pass(handler)"},
    };
    for (const look_up_case& c : cases)
        EXPECT_EQ(thrown_text<std::logic_error>(c.look_up), c.text);

    manager.passes.push_back({"target", 5});
    // The look-up returns a reference to the stored view, so the assignment changes the manager's
    // own entry from 5 to 6.
    manager.get_pass(0).pass = 6;
    EXPECT_EQ(manager.passes[0].pass, 6u);
}

// An encoder that logs its calls into a shared journal.
class journal_encoder : public render_commands_encoder {
public:
    // The journal is held by reference and is written to even by the destructor, so it must
    // outlive the encoder. In both tests it is declared first.
    journal_encoder(fxr_resources_manager& manager, std::vector<std::string>& journal, std::string name)
        : render_commands_encoder(manager), m_journal(journal), m_name(std::move(name))
    {}
    ~journal_encoder() override { m_journal.push_back("~" + m_name); }

    void preprocess(scene&) override { m_journal.push_back("preprocess " + m_name); }
    void encode_commands(scene&, fxr::render_commands& commands) override
    {
        m_journal.push_back("encode " + m_name);
        // Every encode gives the same two commands: a pass begin for view 0, which holds pass 3 in
        // the aggregate test, and a draw with the numbers 4, 5, 6 and 7. If the view is unknown,
        // the look-up throws and the draw is not reached.
        encode_pass_begin(0, commands);
        encode_draw(4, 5, 6, commands, 7);
    }

private:
    std::vector<std::string>& m_journal;
    std::string m_name;
};

TEST(render_commands_encoders_aggregate, runs_its_encoders_in_order_after_the_one_time_static_position_pass)
{
    fxr_resources_manager manager;
    manager.passes.push_back({"main", 3});
    manager.passes.push_back({"face static pos rt", 9});
    manager.meshes.push_back({0, fxr::no_handler, {12, 13}});
    std::vector<std::string> journal;
    // The request names pass view 1, which leads to pass 9, and mesh 0, whose first listed
    // drawable is 12. Together with the 21 this gives the first two commands expected below.
    static_pos_pass_request request{true, 1, 21, 0};
    {
        std::vector<std::unique_ptr<render_commands_encoder>> encoders;
        encoders.push_back(std::make_unique<journal_encoder>(manager, journal, "face"));
        encoders.push_back(std::make_unique<journal_encoder>(manager, journal, "main"));
        // The aggregate takes over the encoders but gets only a pointer to the request, so it can
        // clear the flag in the caller's object once the pass has been encoded.
        render_commands_encoders_aggregate aggregate(manager, std::move(encoders), [&](scene&) { return &request; });
        // The encoders here never touch the scene.
        alignas(16) unsigned char storage[16] = {};
        scene& any_scene = reinterpret_cast<scene&>(storage);
        aggregate.preprocess(any_scene);

        fxr::render_commands commands;
        aggregate.encode_commands(any_scene, commands);
        const fxr::render_commands first_frame = {{0, 0, 9, 0xFFFFFFFF, 0}, {1, 21, 12, 0, 0},
                                                  {0, 0, 3, 0xFFFFFFFF, 0}, {1, 4, 5, 6, 7},
                                                  {0, 0, 3, 0xFFFFFFFF, 0}, {1, 4, 5, 6, 7}};
        EXPECT_EQ(commands, first_frame);
        EXPECT_FALSE(request.requested);

        // Encoding appends to the list, so the first frame's commands have to go before the second
        // frame can be compared by itself.
        commands.clear();
        aggregate.encode_commands(any_scene, commands);
        // The request has been used up, so the second frame equals the first without its two
        // leading commands, the begin and the draw of the static position pass.
        EXPECT_EQ(commands, fxr::render_commands(first_frame.begin() + 2, first_frame.end()));
    }
    // The block above has ended, so the aggregate's destruction is in the journal too, with the
    // encoders released last first. The static position pass leaves no entry because it is not one
    // of the encoders.
    EXPECT_EQ(journal, (std::vector<std::string>{"preprocess face", "preprocess main", "encode face", "encode main",
                                                 "encode face", "encode main", "~main", "~face"}));
}

TEST(render_commands_encoder, begin_pass_of_an_unknown_pass_fails_and_appends_nothing)
{
    fxr_resources_manager manager;
    std::vector<std::string> journal;
    journal_encoder encoder(manager, journal, "e");
    fxr::render_commands commands;
    // The manager has no passes, so even handler 0 is unknown. The look-up must come before the
    // append, or a begin command without a valid pass would stay in the list.
    EXPECT_THROW(encoder.encode_pass_begin(0, commands), std::logic_error);
    EXPECT_TRUE(commands.empty());
    static_pos_pass_request request{true, 0, 1, 0};
    EXPECT_THROW(encode_static_pos_pass(request, manager, commands), std::logic_error);
    EXPECT_TRUE(commands.empty());
    // The flag is cleared only after the pass has been encoded, so a request that failed stays
    // open for a later call.
    EXPECT_TRUE(request.requested);
}

} // namespace
