/*
 * Chooses between the context's compressed format list and a replacement held per thread, so a
 * scope on one thread leaves the others unaffected.
 */
#include "zvl/fxr/fxr_gl/internal/compressed_format_list.hpp"

#include "zvl/fxr/fxr_gl/texture.hpp"

namespace zvl::fxr::internal {

namespace {

thread_local const std::vector<GLint>* t_replacement = nullptr;

} // namespace

const std::vector<GLint>& compressed_format_list()
{
    return t_replacement != nullptr ? *t_replacement : gl_supported_compressed_formats();
}

const std::vector<GLint>* known_compressed_format_list()
{
    return t_replacement != nullptr ? t_replacement : gl_compressed_formats_read();
}

scoped_compressed_format_list::scoped_compressed_format_list(std::vector<GLint> formats)
    : m_formats(std::move(formats)), m_previous(t_replacement)
{
    // Points into this object, so scopes on a thread must end in reverse order of creation.
    t_replacement = &m_formats;
}

scoped_compressed_format_list::~scoped_compressed_format_list() { t_replacement = m_previous; }

} // namespace zvl::fxr::internal
