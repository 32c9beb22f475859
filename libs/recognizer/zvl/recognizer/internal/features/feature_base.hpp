#pragma once

// The base every built-in feature derives from: identity, name and log tag,
// and three hooks that the interface operations forward to.

#include <zvl/interfaces/feature.hpp>
#include <zvl/types/identified_class.hpp>
#include <zvl/utils/log.hpp>

namespace zvl {
class frame_data;
}

namespace zvl::features {

// The process-unique type id of a feature class (a class template has one
// per instantiation). Only equality means something.
template <class T>
unsigned long type_id_of() noexcept
{
    return identified_class<unsigned long, T>::static_type_id();
}

class i_feature_base : public interfaces::feature, public logged_object {
public:
    unsigned long get_id() const final { return m_type_id; }
    std::string get_name() const final { return m_name; }
    bool get_aux_flag() const final { return m_aux_flag; }
    // Logs "clean()" at INFO, then clean_impl.
    void clean() final;
    // Null or foreign frames throw std::invalid_argument.
    void process(const std::shared_ptr<interfaces::frame_data>& frame) final;
    void postprocess(const std::shared_ptr<interfaces::frame_data>& first,
                     const std::shared_ptr<interfaces::frame_data>& second) final;

protected:
    // The name must be a string literal: only the pointer is kept.
    i_feature_base(const char* name, unsigned long type_id);

    virtual void process_impl(frame_data&) {}
    virtual void postprocess_impl(frame_data&, frame_data&) {}
    virtual void clean_impl() {}

    // Composite features copy their inner feature's flag here.
    bool m_aux_flag = false;

private:
    unsigned long m_type_id;
    const char* m_name;
};

// Ties the feature class T to its type id: every concrete feature X derives
// from base<X>.
template <class T>
class base : public i_feature_base, public identified_class<unsigned long, T> {
protected:
    explicit base(const char* name) : i_feature_base(name, type_id_of<T>()) {}
};

} // namespace zvl::features
