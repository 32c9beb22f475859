#pragma once

#include "zvl/fxr/gl/gl_functions.hpp"

#include <vector>

namespace zvl::fxr::internal {

// The compressed formats the KTX upload takes the context to support: the
// context's own list (read once per process), unless a
// scoped_compressed_format_list on the calling thread replaces it.
const std::vector<GLint>& compressed_format_list();
// The same list when it is known without asking the context (a thread has
// read it, or a scope replaces it); null otherwise.
const std::vector<GLint>* known_compressed_format_list();

// While alive, compressed_format_list() on this thread returns `formats`:
// lets a test send the same container up compressed or decoded whatever
// the driver lists. Scopes nest; each restores the one before.
class scoped_compressed_format_list {
public:
    explicit scoped_compressed_format_list(std::vector<GLint> formats);
    ~scoped_compressed_format_list();

    scoped_compressed_format_list(const scoped_compressed_format_list&) = delete;
    scoped_compressed_format_list& operator=(const scoped_compressed_format_list&) = delete;

private:
    std::vector<GLint> m_formats;
    const std::vector<GLint>* m_previous;
};

} // namespace zvl::fxr::internal
