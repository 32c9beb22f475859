#include "zvl/js_engine/internal/enum_registrar.hpp"

namespace zvl::js::bind {

enum_registrar::enum_registrar(module& target, const char* enum_name)
    : m_name(enum_name), m_ctx(target.ctx), m_module(target.obj), m_enum(object::make_plain(target.ctx))
{}

enum_registrar::~enum_registrar()
{
    // set_property reports script failures itself and does not throw for
    // them.
    m_module.set_property(m_name, m_enum.as_value());
}

enum_registrar& enum_registrar::value(const char* member, std::int32_t number)
{
    m_enum.set_property(member, js::value::number(m_ctx, number));
    return *this;
}

} // namespace zvl::js::bind
