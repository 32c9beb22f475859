// Hosts that destroy a player from inside the error listener of that
// player's own background load, on the queue worker that runs the load:
// through the C interface, or by dropping the last reference of the class
// interface. The destroy cannot wait for the load it is called from; the
// load goes on once the listener returns, and must then touch nothing of
// the player, whose video and audio tracks its scene referred to.
#include "queue_workers_fixture.hpp"

#include "zvl/c_interface/internal/player_handles.hpp"

#include <zvl/interfaces/effect.hpp>
#include <zvl/interfaces/effect_manager.hpp>
#include <zvl/interfaces/effect_player.hpp>
#include <zvl/interfaces/error_listener.hpp>
#include <zvl/utils/gcd_scheduler.hpp>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace {

using namespace zvl::test::queue_workers_support;

enum class host_kind { c_interface, class_interface };

struct destroy_case {
    const char* name;
    host_kind host;
    // Set: a draw finds the load failed and forgets it before the destroy;
    // else the load is still the manager's own when the player goes.
    bool dropped_by_a_draw;
};

void PrintTo(const destroy_case& c, std::ostream* os) { *os << c.name; }

// What the error listeners share with the test. The first listener waits
// for the test's word, then destroys the player as its host holds it.
struct destroying_host {
    zvl_effect_player* c_player = nullptr;
    std::shared_ptr<zvl::interfaces::effect_player> player;
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    std::string message;
    bool go = false;
    bool destroyed = false;
    // Calls of the second listener after the destroy returned.
    int calls_after_the_destroy = 0;
};

void destroy_the_player(destroying_host& h, const std::string& message)
{
    std::unique_lock lock(h.mutex);
    if (h.calls++ != 0)
        return;
    h.message = message;
    h.changed.notify_all();
    if (!h.changed.wait_for(lock, k_hang, [&] { return h.go; }))
        return;
    lock.unlock();
    // The surface goes first, as a host does before the destroy.
    if (h.c_player != nullptr) {
        zvl_effect_player_surface_destroyed(h.c_player, nullptr);
        zvl_effect_player_destroy(h.c_player);
        h.c_player = nullptr;
    } else {
        h.player->surface_destroyed();
        h.player.reset();
    }
    lock.lock();
    h.destroyed = true;
    h.changed.notify_all();
}

void count_after_the_destroy(destroying_host& h)
{
    std::lock_guard lock(h.mutex);
    if (h.destroyed)
        ++h.calls_after_the_destroy;
}

void destroy_from_c(const char*, const char* message, void* user_data)
{
    destroy_the_player(*static_cast<destroying_host*>(user_data), message);
}

void count_from_c(const char*, const char*, void* user_data)
{
    count_after_the_destroy(*static_cast<destroying_host*>(user_data));
}

struct destroying_listener final : zvl::interfaces::error_listener {
    explicit destroying_listener(destroying_host& h) : host(h) {}
    void on_error(const std::string&, const std::string& message) override { destroy_the_player(host, message); }
    destroying_host& host;
};

struct counting_listener final : zvl::interfaces::error_listener {
    explicit counting_listener(destroying_host& h) : host(h) {}
    void on_error(const std::string&, const std::string&) override { count_after_the_destroy(host); }
    destroying_host& host;
};

class destroy_from_the_error_listener : public queue_workers, public ::testing::WithParamInterface<destroy_case> {
protected:
    // An audible player showing the sample effect, drawn directly, with the
    // two listeners; the failing effect loads in the background and the
    // first draw starts it on a worker. Returns the load's handle, which
    // does not keep the load alive.
    std::shared_ptr<zvl::interfaces::effect> start_the_failing_load(destroying_host& h)
    {
        const fs::path failing = effect_failing_after_its_tracks(copies.path());
        c_error error;
        if (GetParam().host == host_kind::c_interface) {
            h.c_player = make_player(k_size, k_size, true, false);
            EXPECT_NE(h.c_player, nullptr);
            zvl_effect_player_set_render_consistency_mode(h.c_player, 2, &error);
            zvl_effect_manager* audible_em = zvl_effect_player_get_effect_manager(h.c_player, &error);
            EXPECT_NE(zvl_effect_manager_load_effect(audible_em, k_effect.c_str(), &error), nullptr);
            zvl_effect_manager_add_error_listener(audible_em, destroy_from_c, &h, &error);
            zvl_effect_manager_add_error_listener(audible_em, count_from_c, &h, &error);
            zvl_effect* loading = zvl_effect_manager_load_effect_async(audible_em, failing.c_str(), &error);
            EXPECT_EQ(error.error, nullptr) << error.message();
            return loading != nullptr ? loading->effect : nullptr;
        }
        h.player = zvl::interfaces::effect_player::create(
            zvl::interfaces::effect_player_configuration::create(k_size, k_size));
        h.player->surface_created(k_size, k_size);
        h.player->set_render_consistency_mode(2);
        const auto manager = h.player->effect_manager();
        manager->load(k_effect.string());
        manager->add_error_listener(std::make_shared<destroying_listener>(h));
        manager->add_error_listener(std::make_shared<counting_listener>(h));
        return manager->load_async(failing.string());
    }

    void draw_the_player(destroying_host& h)
    {
        host->bind_draw();
        if (h.c_player != nullptr) {
            c_error error;
            zvl_effect_player_draw(h.c_player, &error);
            EXPECT_EQ(error.error, nullptr) << error.message();
        } else {
            h.player->draw();
        }
    }
};

// The destroy returns inside the listener; once the load has ended its
// context is gone, and the player's other listener was not called after
// the destroy. A use of the freed player shows under the address
// sanitizer, a race with its destruction under the thread sanitizer.
TEST_P(destroy_from_the_error_listener, of_the_players_own_load_lets_the_load_end_without_the_player)
{
    destroying_host h;
    const std::shared_ptr<zvl::interfaces::effect> loading = start_the_failing_load(h);
    ASSERT_NE(loading, nullptr);
    ASSERT_FALSE(HasFailure());
    draw_the_player(h);
    {
        std::unique_lock lock(h.mutex);
        ASSERT_TRUE(h.changed.wait_for(lock, k_hang, [&] { return h.calls > 0; })) << "the load did not fail";
    }
    if (GetParam().dropped_by_a_draw)
        draw_the_player(h);
    {
        // From here on only the listener holds the player.
        std::unique_lock lock(h.mutex);
        h.go = true;
        h.changed.notify_all();
        ASSERT_TRUE(h.changed.wait_for(lock, k_hang, [&] { return h.destroyed; })) << "the destroy did not return";
    }
    zvl::gcd_scheduler::instance().wait_idle();
    std::lock_guard lock(h.mutex);
    EXPECT_EQ(h.calls, 1);
    EXPECT_EQ(h.calls_after_the_destroy, 0);
    EXPECT_NE(h.message.find("Invalid media type: Audio"), std::string::npos) << h.message;
    EXPECT_EQ(loading->url(), "");
}

INSTANTIATE_TEST_SUITE_P(
    hosts, destroy_from_the_error_listener,
    ::testing::Values(destroy_case{"c_interface_while_loading", host_kind::c_interface, false},
                      destroy_case{"c_interface_after_a_draw_dropped_the_load", host_kind::c_interface, true},
                      destroy_case{"last_reference_while_loading", host_kind::class_interface, false},
                      destroy_case{"last_reference_after_a_draw_dropped_the_load", host_kind::class_interface, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
