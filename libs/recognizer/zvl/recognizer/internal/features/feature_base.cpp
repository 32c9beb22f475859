#include "zvl/recognizer/internal/features/feature_base.hpp"

#include <zvl/types/frame_data.hpp>

namespace zvl::features {

i_feature_base::i_feature_base(const char* name, unsigned long type_id)
    : logged_object(name), m_type_id(type_id), m_name(name)
{}

void i_feature_base::clean()
{
    log_info(tag(), "clean()");
    clean_impl();
}

// A host may call these on a feature it got from the recognizer, with any
// implementation of the frame interface.
void i_feature_base::process(const std::shared_ptr<interfaces::frame_data>& frame)
{
    process_impl(library_frame(frame.get(), "feature::process"));
}

void i_feature_base::postprocess(const std::shared_ptr<interfaces::frame_data>& first,
                                 const std::shared_ptr<interfaces::frame_data>& second)
{
    frame_data& a = library_frame(first.get(), "feature::postprocess");
    postprocess_impl(a, library_frame(second.get(), "feature::postprocess"));
}

} // namespace zvl::features
