/*
 * Each method takes the mutex shared and tests one pointer, so activate and deactivate bind
 * nothing and only log when it is null.
 */
#include "zvl/fxr/egl_context.hpp"

#include <zvl/utils/log.hpp>

#include <shared_mutex>

namespace zvl {

namespace {
// Created at program start, so the log core outlives every holder.
const log_tag g_tag("egl_context");
} // namespace

// Must be complete before the destructor below, where unique_ptr needs the full type to delete it.
struct egl_context::platform_context {};

egl_context::egl_context() = default;
egl_context::~egl_context() = default;

bool egl_context::has_context()
{
    std::shared_lock lock(m_mutex);
    return m_context != nullptr;
}

void egl_context::activate()
{
    std::shared_lock lock(m_mutex);
    if (!m_context)
        log_error(g_tag, "EGL context does not exist");
}

void egl_context::deactivate()
{
    std::shared_lock lock(m_mutex);
    if (!m_context)
        log_debug(g_tag, "EGL context does not exist");
}

} // namespace zvl

namespace zvl::interfaces {

// Both integers are ignored, and each call makes a separate holder.
std::shared_ptr<egl_context> egl_context::create(int, int) { return std::make_shared<zvl::egl_context>(); }

} // namespace zvl::interfaces
