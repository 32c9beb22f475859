// The example command's face run: the class-interface host draws the
// example face effect over the astronaut photograph, handing the library
// the photograph's 68 landmarks, as scripts/example.sh does. Judged by the
// picture it writes against the photograph and the landmarks.

#include "host_process.hpp"

#include <zvl/test_support/temp_folder.hpp>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path k_examples = ZVL_EXAMPLES_DIR;
const fs::path k_data = k_examples / "data";
const fs::path k_effect = k_examples / "effects/face";

using zvl::test::picture;
using zvl::test::read_png;
using zvl::test::run_result;

struct point {
    double x, y;
};

// The photograph's landmarks as the faces file gives them.
std::vector<point> photo_landmarks()
{
    std::ifstream in(k_data / "astronaut.json");
    const nlohmann::json file = nlohmann::json::parse(in);
    std::vector<point> points;
    for (const auto& p : file.at("landmarks"))
        points.push_back({p.at(0).get<double>(), p.at(1).get<double>()});
    return points;
}

double cross(point o, point a, point b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// The convex hull, its corners in the order that puts every inside point on
// the non-negative side of the cross product of each edge.
std::vector<point> convex_hull(std::vector<point> points)
{
    std::sort(points.begin(), points.end(), [](point a, point b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    std::vector<point> hull;
    for (int pass = 0; pass < 2; ++pass) {
        const std::size_t base = hull.size();
        for (const point& p : points) {
            while (hull.size() >= base + 2 && cross(hull[hull.size() - 2], hull.back(), p) <= 0)
                hull.pop_back();
            hull.push_back(p);
        }
        hull.pop_back();
        std::reverse(points.begin(), points.end());
    }
    return hull;
}

// The hull grown by `factor` about the mean of its corners.
std::vector<point> grown(const std::vector<point>& hull, double factor)
{
    point centre{0, 0};
    for (const point& p : hull) {
        centre.x += p.x / static_cast<double>(hull.size());
        centre.y += p.y / static_cast<double>(hull.size());
    }
    std::vector<point> out;
    for (const point& p : hull)
        out.push_back({centre.x + (p.x - centre.x) * factor, centre.y + (p.y - centre.y) * factor});
    return out;
}

bool inside(const std::vector<point>& hull, point p)
{
    for (std::size_t i = 0; i < hull.size(); ++i)
        if (cross(hull[i], hull[(i + 1) % hull.size()], p) < 0)
            return false;
    return true;
}

double distance(const unsigned char* a, const std::array<double, 3>& b)
{
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// A pixel the effect's tint covers: moved a clear step from the photograph
// and towards the tint colour, which the effect mixes in at 45 %.
bool tinted(const picture& drawn, const picture& photo, int x, int y)
{
    constexpr std::array<double, 3> tint{0.1 * 255, 0.75 * 255, 255};
    const unsigned char* in = photo.at(x, y);
    const unsigned char* out = drawn.at(x, y);
    std::array<double, 3> original{}, expected{};
    for (int c = 0; c < 3; ++c) {
        original[c] = in[c];
        expected[c] = 0.55 * in[c] + 0.45 * tint[c];
    }
    const double moved = distance(out, original);
    return moved > 24 && distance(out, expected) < moved;
}

// The label's panel: the lower-left corner of the 512 × 512 picture.
struct box {
    int x0, y0, x1, y1;
    bool holds(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};
constexpr box k_panel{20, 459, 175, 499};
// Inside it, "faces: " and the count.
constexpr box k_words{24, 462, 132, 496};
constexpr box k_count{134, 462, 172, 496};

// Largest difference of any channel between the pictures over the box.
int largest_difference(const picture& a, const picture& b, box area)
{
    int largest = 0;
    for (int y = area.y0; y < area.y1; ++y)
        for (int x = area.x0; x < area.x1; ++x)
            for (int c = 0; c < 3; ++c)
                largest = std::max(largest, std::abs(int(a.at(x, y)[c]) - int(b.at(x, y)[c])));
    return largest;
}

class face_example : public ::testing::Test {
protected:
    // The host's picture for the effect folder, with or without the
    // photograph's landmarks; empty after a failed run.
    picture draw(const fs::path& effect, bool with_faces, const fs::path& out)
    {
        std::vector<std::string> arguments = {"--resources", k_data.string(), "--effect", effect.string(),
                                              "--out",       out.string()};
        if (with_faces)
            arguments.insert(arguments.end(), {"--faces", (k_data / "astronaut.json").string()});
        arguments.push_back((k_data / "astronaut.png").string());
        const run_result run = zvl::test::run_process(ZVL_OFFLINE_HOST, arguments);
        EXPECT_EQ(run.status, 0) << run.output;
        return read_png(out / "frame_000001.png");
    }

    zvl::test::temp_folder folder;
    const picture photo = read_png(k_data / "astronaut.png");
    const std::vector<point> hull = convex_hull(photo_landmarks());
};

TEST_F(face_example, tints_the_face_inside_its_landmarks_and_writes_the_face_count)
{
    ASSERT_EQ(photo.width, 512);
    ASSERT_EQ(photo.height, 512);
    // Into a folder that does not exist yet, as the example command does.
    const picture drawn = draw(k_effect, true, folder.path() / "example-output" / "face");
    ASSERT_EQ(drawn.width, photo.width);
    ASSERT_EQ(drawn.height, photo.height);

    const std::vector<point> wide = grown(hull, 4.0 / 3.0);
    int hull_pixels = 0, hull_tinted = 0, outside_pixels = 0, outside_tinted = 0;
    for (int y = 0; y < drawn.height; ++y)
        for (int x = 0; x < drawn.width; ++x) {
            const point centre{x + 0.5, y + 0.5};
            if (inside(hull, centre)) {
                ++hull_pixels;
                hull_tinted += tinted(drawn, photo, x, y);
            } else if (!inside(wide, centre) && !k_panel.holds(x, y)) {
                ++outside_pixels;
                outside_tinted += tinted(drawn, photo, x, y);
            }
        }
    ASSERT_GT(hull_pixels, 5000);
    EXPECT_GT(hull_tinted, hull_pixels * 9 / 10) << hull_tinted << " of " << hull_pixels;
    EXPECT_LT(outside_tinted, outside_pixels / 1000) << outside_tinted << " of " << outside_pixels;

    // The label: a darkened panel with white glyphs.
    int white = 0, darker = 0, panel_pixels = 0;
    for (int y = k_words.y0; y < k_count.y1; ++y)
        for (int x = k_words.x0; x < k_count.x1; ++x) {
            const unsigned char* out = drawn.at(x, y);
            const unsigned char* in = photo.at(x, y);
            ++panel_pixels;
            white += out[0] > 220 && out[1] > 220 && out[2] > 220;
            darker += out[0] + out[1] + out[2] < in[0] + in[1] + in[2];
        }
    EXPECT_GT(white, 150);
    EXPECT_GT(darker, panel_pixels / 2);

    // Without the landmarks no face is tracked: the face keeps its colours
    // and only the count differs in the label ("faces: 0").
    const picture no_face = draw(k_effect, false, folder.path() / "no_face");
    ASSERT_EQ(no_face.rgba.size(), drawn.rgba.size());
    int no_face_tinted = 0;
    for (int y = 0; y < drawn.height; ++y)
        for (int x = 0; x < drawn.width; ++x)
            if (inside(hull, {x + 0.5, y + 0.5}))
                no_face_tinted += tinted(no_face, photo, x, y);
    EXPECT_EQ(no_face_tinted, 0);
    EXPECT_LE(largest_difference(no_face, drawn, k_words), 2);
    EXPECT_GT(largest_difference(no_face, drawn, k_count), 100);
}

TEST_F(face_example, without_the_morph_the_face_differs_and_the_corners_do_not)
{
    // A copy of the effect whose beauty morph has every weight 0.
    const fs::path unmorphed = folder.path() / "unmorphed";
    fs::copy(k_effect, unmorphed, fs::copy_options::recursive);
    std::ifstream in(unmorphed / "config.json");
    std::string config((std::istreambuf_iterator<char>(in)), {});
    in.close();
    const std::string weights = R"("face_weight": 1.0, "eyes_weight": 1.0, "nose_weight": 1.0)";
    const auto at = config.find(weights);
    ASSERT_NE(at, std::string::npos);
    config.replace(at, weights.size(), R"("face_weight": 0.0, "eyes_weight": 0.0, "nose_weight": 0.0)");
    std::ofstream(unmorphed / "config.json") << config;

    const picture morphed = draw(k_effect, true, folder.path() / "morphed");
    const picture plain = draw(unmorphed, true, folder.path() / "plain");
    ASSERT_EQ(morphed.rgba.size(), plain.rgba.size());
    ASSERT_EQ(morphed.width, 512);

    const std::vector<point> wide = grown(hull, 4.0 / 3.0);
    int changed = 0;
    for (int y = 0; y < morphed.height; ++y)
        for (int x = 0; x < morphed.width; ++x)
            if (inside(wide, {x + 0.5, y + 0.5}) && largest_difference(morphed, plain, {x, y, x + 1, y + 1}) > 8)
                ++changed;
    EXPECT_GT(changed, 200);
    for (const box corner : {box{0, 0, 48, 48}, box{464, 0, 512, 48}, box{0, 464, 48, 512}, box{464, 464, 512, 512}})
        EXPECT_EQ(largest_difference(morphed, plain, corner), 0) << corner.x0 << ", " << corner.y0;
}

// Faces files the host refuses, each with exit status 1 and a message that
// names the file; nothing is drawn for them.
TEST_F(face_example, refuses_faces_files_it_cannot_use)
{
    const nlohmann::json good = nlohmann::json::parse(std::ifstream(k_data / "astronaut.json"));
    struct faces_case {
        const char* name;
        std::string text; // empty: no such file
        const char* message;
    };
    auto with = [&](const char* key, nlohmann::json value) {
        nlohmann::json changed = good;
        changed[key] = std::move(value);
        return changed.dump();
    };
    nlohmann::json short_list = good["landmarks"];
    short_list.erase(short_list.begin());
    nlohmann::json triple = good["landmarks"];
    triple[5] = {1, 2, 3};
    nlohmann::json text_point = good["landmarks"];
    text_point[0][1] = "104";
    const faces_case cases[] = {
        {"missing", "", ": cannot read the file"},
        {"not json", "68 points", ": not a JSON object"},
        {"67 points", with("landmarks", short_list), R"(: "landmarks" must hold 68 points)"},
        {"no landmarks", R"({"width": 512})", R"(: "landmarks" must hold 68 points)"},
        {"three numbers", with("landmarks", triple), ": a landmark is not a pair of numbers"},
        {"a string", with("landmarks", text_point), ": a landmark is not a pair of numbers"},
        {"other width", with("width", 640), R"(: "width" is not the picture's, 512)"},
        {"other height", with("height", 256), R"(: "height" is not the picture's, 512)"},
    };
    for (const faces_case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder.path() / (std::string(c.name) + ".json");
        if (!c.text.empty())
            std::ofstream(file) << c.text;
        const fs::path out = folder.path() / "out" / c.name;
        const run_result run = zvl::test::run_process(
            ZVL_OFFLINE_HOST, {"--resources", k_data.string(), "--out", out.string(), "--faces", file.string(),
                               (k_data / "astronaut.png").string()});
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(file.string() + c.message), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(out / "frame_000001.png"));
    }

    // A faces file with no picture after it, and an --out that is a file.
    run_result run = zvl::test::run_process(
        ZVL_OFFLINE_HOST, {"--resources", k_data.string(), "--out", folder.path().string(),
                           (k_data / "astronaut.png").string(), "--faces", (k_data / "astronaut.json").string()});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("no picture follows"), std::string::npos) << run.output;
    run = zvl::test::run_process(ZVL_OFFLINE_HOST, {"--resources", k_data.string(), "--out",
                                                    (k_data / "astronaut.png").string(),
                                                    (k_data / "astronaut.png").string()});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("astronaut.png: cannot create the folder"), std::string::npos) << run.output;
}

} // namespace
