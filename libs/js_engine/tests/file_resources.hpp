#pragma once

#include <zvl/utils/resource_manager.hpp>

namespace zvl::test {

// Lets `manager` read any file, uncached: the script tests write their
// effects into temporary folders and change them between reads.
inline void serve_whole_file_system(zvl::resource_manager& manager)
{
    manager.add_url_scheme_handler("file");
    manager.add_resource_path("file:///");
    manager.set_use_cache(false);
}

} // namespace zvl::test
