#include "zvl/utils/gl_functions_hook.hpp"

#include <atomic>

namespace zvl {
namespace {
std::atomic<gl_functions_loader> g_loader{nullptr};
} // namespace

void set_gl_functions_loader(gl_functions_loader loader) { g_loader.store(loader); }

gl_functions_loader get_gl_functions_loader() { return g_loader.load(); }

} // namespace zvl
