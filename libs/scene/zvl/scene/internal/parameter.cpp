/*
 * Keeps one shader value as sixteen floats and pushes it to the render engine when a setter
 * changes it. Whole-value setters end in store and single-component ones in set_component; both
 * write first and then call notify_changed, which walks the attached blocks. Blocks are held
 * weakly, so a parameter does not keep them alive.
 */
#include "zvl/scene/internal/parameter.hpp"

#include "zvl/scene/internal/render/fxr_renderer/builders/parameters/parameters_block.hpp"
#include "zvl/scene/fxr_render_engine.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace zvl {

std::shared_ptr<parameter> make_parameter(const std::string& name) { return std::make_shared<parameter>(name); }

// Copies as many leading floats as the matrix has, without looking at m_type: a value stored as
// vec4 can be read as a mat4x4, whose other floats are whatever was there before.
template <class Matrix>
Matrix parameter::leading() const
{
    Matrix out;
    std::copy_n(m_value.begin(), std::size(out.m), out.m);
    return out;
}

// Only the first count floats are overwritten, and count must not exceed 16. Setting the vector
// (1, 2, 3) over (9, 9, 9, 9) leaves (1, 2, 3, 9).
void parameter::store(parameter_type type, const float* values, std::size_t count)
{
    m_type = type;
    std::copy_n(values, count, m_value.begin());
    notify_changed();
}

// Leaves m_type alone, so changing x of a matrix keeps it a matrix.
void parameter::set_component(std::size_t index, float value)
{
    m_value[index] = value;
    notify_changed();
}

void parameter::set_integer(std::int32_t value)
{
    // A float holds integers exactly only up to 16777216; 16777217 reads back as 16777216.
    const float x = static_cast<float>(value);
    store(parameter_type::vec4, &x, 1);
}

std::int32_t parameter::get_integer() const
{
    // Truncation toward zero; NaN and values the integer cannot hold have
    // no defined conversion and read as the smallest integer.
    const float x = m_value[0];
    // Written as a negated range so that NaN, which fails both comparisons, is caught too.
    if (!(x >= -2147483648.0f && x < 2147483648.0f))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(x);
}

void parameter::set_real(float value) { store(parameter_type::vec4, &value, 1); }

void parameter::set_vector3(const interfaces::vec3& value)
{
    const float values[] = {value.x, value.y, value.z};
    store(parameter_type::vec4, values, 3);
}

interfaces::vec3 parameter::get_vector3() const { return {m_value[0], m_value[1], m_value[2]}; }

void parameter::set_vector4(const interfaces::vec4& value)
{
    const float values[] = {value.x, value.y, value.z, value.w};
    store(parameter_type::vec4, values, 4);
}

interfaces::vec4 parameter::get_vector4() const { return {m_value[0], m_value[1], m_value[2], m_value[3]}; }

void parameter::set_mat2x4(const interfaces::mat2x4& value) { store(parameter_type::mat2x4, value.m, 8); }

interfaces::mat2x4 parameter::get_mat2x4() const { return leading<interfaces::mat2x4>(); }

void parameter::set_mat3x4(const interfaces::mat3x4& value) { store(parameter_type::mat3x4, value.m, 12); }

interfaces::mat3x4 parameter::get_mat3x4() const { return leading<interfaces::mat3x4>(); }

void parameter::set_mat4x4(const interfaces::mat4x4& value) { store(parameter_type::mat4x4, value.m, 16); }

interfaces::mat4x4 parameter::get_mat4x4() const { return leading<interfaces::mat4x4>(); }

void parameter::notify_changed()
{
    // Keeps the parameter alive through the loop, in case a block drops the last other reference
    // to it.
    const std::shared_ptr<parameter> self = shared_from_this();
    // A block may drop parameters while it receives a value, so the list is
    // walked by position.
    for (std::size_t i = 0; i < m_blocks.size(); ++i) {
        // The lock keeps the block alive during the push. Expired entries are only skipped here;
        // detach_block removes them.
        const std::shared_ptr<parameters_block> block = m_blocks[i].lock();
        if (!block)
            continue;
        // A block can still be in the list after it has dropped the parameter; it then has no
        // entry and gets nothing.
        if (const auto entry = block->entry_of(*self))
            block->render_engine().set_parameter(block->list_handler(), *entry, m_value.data());
    }
}

void parameter::attach_block(const std::weak_ptr<parameters_block>& block)
{
    const auto locked = block.lock();
    const bool known = std::any_of(m_blocks.begin(), m_blocks.end(),
                                   [&](const std::weak_ptr<parameters_block>& b) { return b.lock() == locked; });
    if (!known)
        m_blocks.push_back(block);
    // Goes to all attached blocks, not just the new one, and also when the block was already
    // known.
    notify_changed();
}

void parameter::detach_block(const parameters_block* block)
{
    // The pointer is only compared, never followed, so it may belong to a block under destruction,
    // whose weak reference no longer locks.
    std::erase_if(m_blocks, [&](const std::weak_ptr<parameters_block>& b) {
        const auto locked = b.lock();
        return !locked || locked.get() == block;
    });
}

} // namespace zvl
