/*
 * Raises the two failed checks of scoped_singleton as std::logic_error, out of line, so that the
 * header template needs only their declarations and not the internal error texts.
 */
#include "zvl/utils/scoped_singleton.hpp"

#include "zvl/utils/internal/utils_errors.hpp"

namespace zvl {

void raise_missing_singleton()
{
    raise_assert<std::logic_error>(utils_errors::singleton_unit, utils_errors::no_singleton_line,
                                   utils_errors::no_singleton, utils_errors::no_singleton_condition);
}

void raise_second_singleton()
{
    raise_assert<std::logic_error>(utils_errors::singleton_unit, utils_errors::second_singleton_line,
                                   utils_errors::second_singleton, utils_errors::second_singleton_condition);
}

} // namespace zvl
