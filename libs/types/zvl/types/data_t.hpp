#pragma once

// The byte-buffer handle is part of the public interface (read-back
// pixels); it lives with the public headers.
#include <zvl/data_t.hpp>
