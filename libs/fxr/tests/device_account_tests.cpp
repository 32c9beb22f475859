// The memory one effect takes at the device: charges by use and handler,
// refusals past the limit and past the geometry share, the charges that are
// never refused, holds given back from any thread, and the reclaimer that
// gives back what a script engine keeps until it collects.

#include <zvl/fxr/device_account.hpp>
#include <zvl/utils/limit_error.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zvl::fxr;

// The refusal's text, empty when the action is admitted.
std::string refusal_of(const std::function<void()>& action)
{
    try {
        action();
    } catch (const zvl::limit_error& e) {
        return e.what();
    }
    return {};
}

TEST(device_account, a_charge_replaces_what_its_handler_held_and_a_release_gives_it_back)
{
    device_account account(1000);
    account.charge(device_use::texture, 3, 400, "a");
    account.charge(device_use::texture, 3, 100, "a");
    // The same handler of another use is a charge of its own.
    account.charge(device_use::pass, 3, 200, "target");
    EXPECT_EQ(account.charged(), 300u);
    EXPECT_EQ(account.charged(device_use::texture), 100u);
    EXPECT_EQ(account.charge_of(device_use::pass, 3), 200u);
    EXPECT_EQ(account.charges(device_use::texture), 1u);

    account.release(device_use::texture, 3);
    account.release(device_use::texture, 99); // never charged: nothing
    EXPECT_EQ(account.charged(), 200u);
    EXPECT_EQ(account.charges(device_use::texture), 0u);
}

TEST(device_account, storage_that_follows_the_output_is_excused_up_to_its_room)
{
    device_account account(1000);
    account.charge(device_use::texture, 1, 900, "image");
    // Room for 16 attachments of 4 x 2 pixels at 4 bytes: 512 bytes.
    account.set_output(4, 2);
    EXPECT_EQ(account.output_room(), 512u);
    EXPECT_EQ(account.limit(), 1000u);
    // A target of fixed size is not excused; one following the output is,
    // up to the room, and only for its part within it.
    EXPECT_NE(refusal_of([&] { account.charge(device_use::texture, 2, 200, "fixed"); }).find("limit of 1000 bytes"),
              std::string::npos);
    account.charge_as("render targets", device_use::texture, 2, 400, "main", true);
    account.charge_as("render targets", device_use::pass, 0, 112, "main", true);
    EXPECT_EQ(account.charged(), 1412u);
    EXPECT_EQ(refusal_of([&] { account.charge_as("render targets", device_use::pass, 1, 189, "more", true); }),
              "At libs/fxr/zvl/fxr/device_account:64. The effect's render targets would hold 189 bytes for more beside "
              "the 1412 bytes of the others, past their limit of 1512 bytes");
    // Nor does the room excuse anything else: beside the image, 100 bytes
    // are left.
    EXPECT_FALSE(refusal_of([&] { account.charge(device_use::texture, 3, 101, "new"); }).empty());
    // A charge no longer following the output gives its excuse back.
    account.charge_unchecked(device_use::texture, 2, 0);
    account.charge(device_use::texture, 3, 88, "new");
    EXPECT_EQ(account.charged(), 1100u);
    // A smaller output leaves the charges standing, and none grows.
    account.set_output(1, 1);
    EXPECT_EQ(account.output_room(), 64u);
    account.charge_as("render targets", device_use::pass, 0, 112, "main", true);
    EXPECT_FALSE(
        refusal_of([&] { account.charge_as("render targets", device_use::pass, 0, 113, "main", true); }).empty());
    account.set_output(UINT32_MAX, UINT32_MAX);
    EXPECT_EQ(account.output_room(), UINT64_MAX);
}

// An account of 1000 bytes (geometry: 250) set up by `before`, then one
// charge; the refusal's text ends with `refused`, or the charge is admitted
// when it is empty.
struct charge_case {
    const char* name;
    std::function<void(const std::shared_ptr<device_account>&, std::vector<device_hold>&)> before;
    device_use use;
    std::uint32_t handler;
    std::uint64_t bytes;
    std::uint64_t excused;
    const char* refused;
    std::uint64_t charged_after; // the account's total afterwards
};

class device_account_charges : public ::testing::TestWithParam<charge_case> {};

TEST_P(device_account_charges, are_admitted_or_refused_by_the_whole_and_the_geometry_share)
{
    const charge_case& c = GetParam();
    const auto account = std::make_shared<device_account>(1000);
    std::vector<device_hold> holds;
    c.before(account, holds);
    const std::uint64_t before = account->charged();
    const std::string refusal = refusal_of([&] { account->charge(c.use, c.handler, c.bytes, "x", c.excused); });
    if (c.refused[0] == '\0') {
        EXPECT_EQ(refusal, "");
    } else {
        EXPECT_TRUE(refusal.ends_with(c.refused)) << refusal;
        EXPECT_EQ(account->charged(), before) << "a refusal charges nothing";
    }
    EXPECT_EQ(account->charged(), c.charged_after);
}

const charge_case k_charges[] = {
    {"image_past_the_limit", [](const auto& a, auto&) { a->charge(device_use::texture, 0, 900, "kept"); },
     device_use::texture, 1, 200, 0,
     "The effect's images would hold 200 bytes for x beside the 900 bytes of the others, past their limit of 1000 "
     "bytes",
     900},
    {"image_up_to_the_limit", [](const auto& a, auto&) { a->charge(device_use::texture, 0, 900, "kept"); },
     device_use::texture, 1, 100, 0, "", 1000},
    {"render_target_past_the_limit_of_everything",
     [](const auto& a, auto&) { a->charge(device_use::vertices, 0, 200, "mesh"); }, device_use::pass, 0, 801, 0,
     "The effect's render targets would hold 801 bytes for x beside the 200 bytes of the others, past their limit of "
     "1000 bytes",
     200},
    {"indices_past_the_geometry_share", [](const auto& a, auto&) { a->charge(device_use::vertices, 0, 200, "mesh"); },
     device_use::indices, 0, 51, 0,
     "The effect's geometry would hold 51 bytes for x beside the 200 bytes of the others, past their limit of 250 "
     "bytes",
     200},
    {"vertices_within_the_geometry_share",
     [](const auto& a, auto&) { a->charge(device_use::texture, 0, 700, "image"); }, device_use::vertices, 0, 250, 0, "",
     950},
    {"parameters_past_the_limit", [](const auto& a, auto&) { a->charge(device_use::texture, 0, 1000, "image"); },
     device_use::uniforms, 0, 16, 0,
     "The effect's parameters would hold 16 bytes for x beside the 1000 bytes of the others, past their limit of 1000 "
     "bytes",
     1000},
    // The library's own storage is counted and never refused; past the
    // limit, storage no larger than its handler holds is still admitted.
    {"no_larger_replacement_while_past_the_limit",
     [](const auto& a, auto&) {
         a->charge_unchecked(device_use::texture, 0, 700);
         a->charge_unchecked(device_use::texture, 1, 500);
     },
     device_use::texture, 1, 500, 0, "", 1200},
    {"larger_replacement_while_past_the_limit",
     [](const auto& a, auto&) {
         a->charge_unchecked(device_use::texture, 0, 700);
         a->charge_unchecked(device_use::texture, 1, 500);
     },
     device_use::texture, 1, 501, 0,
     "The effect's images would hold 501 bytes for x beside the 700 bytes of the others, past their limit of 1000 "
     "bytes",
     1200},
    // A copy of a held source does not count the source against itself,
    // at most its own bytes of it.
    {"copy_of_a_held_source",
     [](const auto& a, std::vector<device_hold>& holds) {
         a->charge(device_use::texture, 0, 200, "image");
         holds.push_back(device_account::hold(a, 600, "source"));
     },
     device_use::texture, 1, 600, 600, "", 1400},
    {"copy_excused_more_than_is_held",
     [](const auto& a, std::vector<device_hold>& holds) {
         a->charge(device_use::texture, 0, 300, "image");
         holds.push_back(device_account::hold(a, 100, "source"));
     },
     device_use::texture, 1, 701, 600,
     "The effect's images would hold 701 bytes for x beside the 300 bytes of the others, past their limit of 1000 "
     "bytes",
     400},
};

INSTANTIATE_TEST_SUITE_P(cases, device_account_charges, ::testing::ValuesIn(k_charges),
                         [](const ::testing::TestParamInfo<charge_case>& info) { return info.param.name; });

TEST(device_account, charges_follow_their_terms_the_hosts_counting_nothing)
{
    device_account account(100);
    account.charge(device_use::texture, 0, 80, charge_terms{"image"});
    account.charge(device_use::texture, 1, 80, charge_terms{"placeholder", 0, charge_kind::library});
    EXPECT_EQ(account.charged(), 160u);
    EXPECT_FALSE(refusal_of([&] { account.charge(device_use::texture, 2, 1, charge_terms{"more"}); }).empty());
    // A camera frame takes the handler's storage and counts nothing.
    account.charge(device_use::texture, 1, 5000, charge_terms{"camera", 0, charge_kind::host});
    EXPECT_EQ(account.charged(), 80u);
    EXPECT_EQ(account.charge_of(device_use::texture, 1), 0u);
}

TEST(device_account, holds_count_until_they_go_on_whatever_thread_and_outlive_the_account_harmlessly)
{
    auto account = std::make_shared<device_account>(1000);
    device_hold kept = device_account::hold(account, 300, "a");
    device_hold elsewhere = device_account::hold(account, 200, "b");
    EXPECT_EQ(account->held_apart(), 500u);
    EXPECT_EQ(account->charged(), 500u);
    EXPECT_TRUE(kept.held_in(*account));
    // Holds may pass the limit by one image, half the limit: 500 bytes.
    EXPECT_FALSE(refusal_of([&] { (void)device_account::hold(account, 1001, "c"); }).empty());
    device_hold past = device_account::hold(account, 1000, "past");
    EXPECT_EQ(account->charged(), 1500u);
    past = device_hold{};

    std::thread([hold = std::move(elsewhere)]() mutable { hold = device_hold{}; }).join();
    EXPECT_EQ(account->held_apart(), 300u);
    device_hold moved = std::move(kept);
    EXPECT_EQ(kept.bytes(), 0u);
    EXPECT_EQ(account->held_apart(), 300u);

    const std::weak_ptr<device_account> gone = account;
    account.reset();
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(moved.bytes(), 300u);
    moved = device_hold{}; // gives back to nothing
}

TEST(device_account, a_charge_refused_while_bytes_are_held_reclaims_them_first_once)
{
    const auto account = std::make_shared<device_account>(1000);
    std::vector<device_hold> dropped;
    dropped.push_back(device_account::hold(account, 100, "dropped"));
    dropped.push_back(device_account::hold(account, 100, "dropped"));
    int runs = 0;
    account->set_reclaimer([&] {
        ++runs;
        dropped.clear();
        // Charging from inside does not run the reclaimer again.
        EXPECT_FALSE(refusal_of([&] { account->charge(device_use::texture, 7, 5000, "inner"); }).empty());
    });
    account->charge(device_use::texture, 0, 700, "image");
    EXPECT_EQ(runs, 0) << "admitted without reclaiming";
    account->charge(device_use::texture, 1, 250, "more");
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(account->held_apart(), 0u);
    EXPECT_EQ(account->charged(), 950u);

    // With nothing held, a refusal needs no reclaimer; one that gives
    // nothing back leaves the refusal as it was.
    EXPECT_FALSE(refusal_of([&] { account->charge(device_use::texture, 2, 100, "past"); }).empty());
    EXPECT_EQ(runs, 1);
    device_hold kept = device_account::hold(account, 50, "kept");
    account->set_reclaimer([&] { ++runs; });
    EXPECT_FALSE(refusal_of([&] { account->charge(device_use::texture, 3, 10, "last"); }).empty());
    EXPECT_EQ(runs, 2);
}

TEST(device_account, holds_grown_by_an_eighth_of_the_limit_are_reclaimed_before_the_next_one)
{
    // 800 bytes: an eighth is 100, past which holds of 30 bytes grow with
    // the fourth.
    const auto account = std::make_shared<device_account>(800);
    std::vector<device_hold> dropped;
    int runs = 0;
    account->set_reclaimer([&] {
        ++runs;
        dropped.clear();
    });
    std::uint64_t most = 0;
    for (int i = 0; i < 40; ++i) {
        dropped.push_back(device_account::hold(account, 30, "frame"));
        most = std::max(most, account->held_apart());
    }
    EXPECT_EQ(runs, 13);
    EXPECT_LE(most, 100u);

    // Holds kept stay, and once a reclaim has seen them they are not growth
    // again: one reclaim every further 100 bytes.
    std::vector<device_hold> kept;
    account->set_reclaimer([&] { ++runs; });
    dropped.clear();
    runs = 0;
    for (int i = 0; i < 10; ++i)
        kept.push_back(device_account::hold(account, 30, "kept"));
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(account->held_apart(), 300u);
}

} // namespace
