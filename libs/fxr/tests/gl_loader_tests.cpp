/*
 * Checks how GL entry points are loaded by swapping the library that names are resolved from,
 * running the loader, then comparing its return value, the global function pointers and the
 * look-up counts. A wrapper around the system library hides or replaces chosen names, so failures
 * can be staged one name at a time. The chosen library and the pointers are global state, so a
 * test must set the library before it loads, and the fixture resets both afterwards. The remaining
 * tests inspect the name tables themselves and compare the required names with the calls found in
 * the source tree.
 */
#include <zvl/fxr/gl/gl_functions.hpp>
#include <zvl/fxr/gl/gl_loader.hpp>

#include <zvl/test_support/gl_context.hpp>
#include <zvl/utils/gl_functions_hook.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

namespace {

using namespace zvl;

// Serves names from the system library, minus a set of hidden ones, and
// counts the look-ups per name.
class filtering_library : public gl::gl_library {
public:
    explicit filtering_library(std::set<std::string> hidden)
        : m_system(gl::make_system_gl_library()), m_hidden(std::move(hidden))
    {}

    bool open() override { return m_system->open(); }

    void* find(const char* name) override
    {
        // Counted before any filtering, so hidden and replaced names register as look-ups too.
        ++lookups[name];
        if (auto it = replacements.find(name); it != replacements.end())
            return it->second;
        return m_hidden.count(name) != 0 ? nullptr : m_system->find(name);
    }

    std::map<std::string, int> lookups;
    // Consulted before the hidden set, so a name present in both resolves to its replacement.
    std::map<std::string, void*> replacements;

private:
    std::shared_ptr<gl::gl_library> m_system;
    std::set<std::string> m_hidden;
};

class gl_loader_test : public test::gl_test {
protected:
    void TearDown() override
    {
        // Pointers change only when a load runs, so the reload has to follow the library reset.
        // Without it, pointers left by a test, such as the fake glGetIntegerv, would leak into the
        // next one.
        gl::set_gl_library(nullptr);
        gl::load_functions();
        test::gl_test::TearDown();
    }
};

TEST_F(gl_loader_test, loads_every_core_entry_point_of_the_system_library)
{
    EXPECT_EQ(gl::load_functions(), 1);
    EXPECT_NE(gl::glDrawElementsInstanced, nullptr);
    EXPECT_NE(gl::glVertexArrayVertexBuffers, nullptr);
    EXPECT_NE(gl::glDebugMessageCallback, nullptr);
}

TEST(gl_loader, is_the_utility_managers_loader) { EXPECT_EQ(zvl::get_gl_functions_loader(), &gl::load_functions); }

TEST_F(gl_loader_test, loading_twice_gives_the_same_result_and_pointers)
{
    ASSERT_EQ(gl::load_functions(), 1);
    auto draw = gl::glDrawArrays;
    auto blit = gl::glBlitFramebuffer;
    EXPECT_EQ(gl::load_functions(), 1);
    EXPECT_EQ(gl::glDrawArrays, draw);
    EXPECT_EQ(gl::glBlitFramebuffer, blit);
}

TEST_F(gl_loader_test, a_missing_library_fails_the_load_and_leaves_null_pointers)
{
    gl::set_gl_library(gl::make_system_gl_library({"/nonexistent/libGL.so.1"}));
    EXPECT_EQ(gl::load_functions(), 0);
    EXPECT_EQ(gl::glGetIntegerv, nullptr);
    // With nothing resolvable, these loaders return the number of names they missed: 653 is the
    // size of the whole core table.
    EXPECT_EQ(gl::load_core_functions(), 653);
    EXPECT_EQ(gl::load_debug_functions(), 11);
}

TEST_F(gl_loader_test, missing_query_functions_fail_the_load)
{
    for (const char* name : {"glGetIntegerv", "glGetStringi"}) {
        gl::set_gl_library(std::make_shared<filtering_library>(std::set<std::string>{name}));
        EXPECT_EQ(gl::load_functions(), 0) << name;
    }
}

TEST_F(gl_loader_test, unused_missing_entry_points_are_counted_but_accepted)
{
    // 100 names the framework does not call, taken from the newest group.
    std::set<std::string> required(gl::required_function_names().begin(), gl::required_function_names().end());
    std::set<std::string> hidden;
    auto names = gl::core_function_names();
    // Walks backwards from the end of the table, so glVertexArrayVertexBuffers, its last name, is
    // the first candidate to hide. The null check below depends on that.
    for (auto it = names.rbegin(); it != names.rend() && hidden.size() < 100; ++it)
        if (required.count(*it) == 0)
            hidden.insert(*it);
    gl::set_gl_library(std::make_shared<filtering_library>(hidden));
    // A successful load returns 1 plus the number of missing names, here 1 + 100. Zero is kept for
    // failure.
    EXPECT_EQ(gl::load_functions(), 101);
    EXPECT_EQ(gl::glVertexArrayVertexBuffers, nullptr);
}

TEST_F(gl_loader_test, any_missing_entry_point_the_framework_calls_fails_the_load)
{
    // Hides one name per load, so a failure can be pinned on that name alone.
    for (const char* name : gl::required_function_names()) {
        gl::set_gl_library(std::make_shared<filtering_library>(std::set<std::string>{name}));
        EXPECT_EQ(gl::load_functions(), 0) << name;
    }
}

// A fake extension list served through replaced glGetIntegerv/glGetStringi.
std::vector<const char*> g_extensions;

// Fills in the extension count only; for other queries the caller's value stays untouched.
// APIENTRY has to match the real function, because the loader calls this through a GL pointer
// type.
void APIENTRY fake_get_integerv(GLenum pname, GLint* value)
{
    if (pname == GL_NUM_EXTENSIONS)
        *value = static_cast<GLint>(g_extensions.size());
}

const GLubyte* APIENTRY fake_get_stringi(GLenum, GLuint index)
{
    // An index past the end throws instead of reading outside the list.
    return reinterpret_cast<const GLubyte*>(g_extensions.at(index));
}

TEST_F(gl_loader_test, debug_entry_points_are_resolved_once_per_listed_debug_extension)
{
    struct scan_case {
        std::vector<const char*> extensions;
        int debug_lookups;
    };
    // The cases cover a repeated extension, which triggers one resolution per listing, a single
    // one, a longer name that merely starts with GL_KHR_debug and must not match, and an empty
    // list.
    const scan_case cases[] = {
        {{"GL_ARB_foo", "GL_KHR_debug", "GL_KHR_debug"}, 2},
        {{"GL_KHR_debug"}, 1},
        {{"GL_KHR_debugger", "GL_ARB_bar"}, 0},
        {{}, 0},
    };
    for (const scan_case& c : cases) {
        // Set before the load, since both fakes read this list while the loader scans extensions.
        g_extensions = c.extensions;
        auto library = std::make_shared<filtering_library>(std::set<std::string>{});
        library->replacements["glGetIntegerv"] = reinterpret_cast<void*>(&fake_get_integerv);
        library->replacements["glGetStringi"] = reinterpret_cast<void*>(&fake_get_stringi);
        gl::set_gl_library(library);
        gl::load_functions();
        // The table resolves "glDebugMessageCallback" once itself.
        EXPECT_EQ(library->lookups["glDebugMessageCallback"], c.debug_lookups + 1) << c.extensions.size();
        // A second debug name shows that the whole group is resolved again, not just the callback.
        // In the first case both counts are 2 + 1 = 3.
        EXPECT_EQ(library->lookups["glPushDebugGroup"], c.debug_lookups + 1);
    }
    g_extensions.clear();
}

TEST(gl_entry_point_table, holds_the_core_names_grouped_by_version_in_byte_order)
{
    auto names = gl::core_function_names();
    // Fatal on mismatch, because the checks below index up to 652.
    ASSERT_EQ(names.size(), 653u);
    // Group boundaries: 1.0 has 48 names from glBlendFunc to glViewport,
    // 4.5 ends with glVertexArrayVertexBuffers.
    EXPECT_STREQ(names[0], "glBlendFunc");
    EXPECT_STREQ(names[47], "glViewport");
    EXPECT_STREQ(names[652], "glVertexArrayVertexBuffers");
    const std::size_t group_sizes[] = {48, 14, 4, 9, 9, 19, 93, 6, 84, 12, 19, 28, 46, 88, 12, 43, 9, 110};
    std::size_t start = 0;
    for (std::size_t size : group_sizes) {
        // Order holds within a group, not across the table. The comparator is needed because the
        // elements are char pointers, which would otherwise compare by address.
        EXPECT_TRUE(std::is_sorted(names.begin() + start, names.begin() + start + size,
                                   [](const char* a, const char* b) { return std::strcmp(a, b) < 0; }))
            << "group at " << start;
        start += size;
    }
    // The sizes must add up to the table's length, or trailing names would have gone unchecked.
    EXPECT_EQ(start, names.size());
    // These entered core in OpenGL 4.6, past the table's last group.
    for (const char* newer : {"glSpecializeShader", "glMultiDrawArraysIndirectCount", "glPolygonOffsetClamp"})
        EXPECT_EQ(std::find_if(names.begin(), names.end(), [&](const char* n) { return std::strcmp(n, newer) == 0; }),
                  names.end());
    // Compares by content, catching duplicates within or across groups that the sort check lets
    // through.
    std::set<std::string> unique(names.begin(), names.end());
    EXPECT_EQ(unique.size(), names.size());
}

TEST(gl_entry_point_table, required_names_cover_every_entry_point_the_gl_back_end_calls)
{
    // Every "gl::glName(" in the back end's sources must be required, or a
    // missing one would be called as a null pointer.
    std::set<std::string> required(gl::required_function_names().begin(), gl::required_function_names().end());
    const std::filesystem::path root =
        std::filesystem::path(ZVL_TEST_DATA_DIR).parent_path().parent_path() / "zvl" / "fxr";
    int calls = 0;
    for (const auto& file : std::filesystem::recursive_directory_iterator(root)) {
        if (file.path().extension() != ".cpp" || file.path().parent_path().filename() == "gl")
            continue;
        std::ifstream in(file.path());
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (std::size_t at = text.find("gl::gl"); at != std::string::npos; at = text.find("gl::gl", at + 1)) {
            // Skips "gl::" to the start of the name. For "gl::glClear(" at 0, end runs from 4 to
            // 11 and the name is the 7 characters "glClear".
            std::size_t end = at + 4;
            while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end])))
                ++end;
            if (end == text.size() || text[end] != '(')
                continue; // a pointer used as a value, not a call
            const std::string name = text.substr(at + 4, end - at - 4);
            ++calls;
            EXPECT_EQ(required.count(name), 1u) << name << " in " << file.path();
        }
    }
    // Guards against an empty pass: if the scan matched few or no calls, the loop above would
    // prove nothing.
    EXPECT_GT(calls, 100);
}

} // namespace
