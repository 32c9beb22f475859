#include "zvl/recognizer/internal/features/feature_base.hpp"

namespace zvl::features {

i_feature_base::i_feature_base(const char* name, unsigned long type_id)
    : logged_object(name), m_type_id(type_id), m_name(name)
{}

void i_feature_base::clean()
{
    log_info(tag(), "clean()");
    clean_impl();
}

void i_feature_base::process(const std::shared_ptr<frame_data>& frame) { process_impl(*frame); }

void i_feature_base::postprocess(const std::shared_ptr<frame_data>& first, const std::shared_ptr<frame_data>& second)
{
    postprocess_impl(*first, *second);
}

} // namespace zvl::features
