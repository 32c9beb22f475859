#include "zvl/recognizer/internal/features/stub_features.hpp"

#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_results.hpp>

namespace zvl::features {

void hand_skelet<dummy_runner>::process_impl(frame_data& frame)
{
    // A new result is all zeros with identity transformations.
    frame.add_event(allocate_unique<hand_skelet_result>(event_pool<hand_skelet_result>{}));
}

} // namespace zvl::features
