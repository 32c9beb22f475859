#pragma once

#include <zvl/interfaces/parameter.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zvl {

class parameters_block;

// Kinds of a parameter's value, numbered as the render engine's uniform
// types: the value uses the leading 4, 8, 12 or 16 floats.
enum class parameter_type : std::uint32_t { vec4 = 0, mat2x4 = 1, mat3x4 = 2, mat4x4 = 3 };

// A named shader value. Blocks that hold it register themselves; every
// change of the value is pushed at once to each of them. Always owned by a
// std::shared_ptr; a setter on a parameter that none owns stores the value
// and then throws std::bad_weak_ptr.
class parameter final : public interfaces::parameter, public std::enable_shared_from_this<parameter> {
public:
    explicit parameter(std::string name) : m_name(std::move(name)) {}

    std::string get_name() const override { return m_name; }
    void set_integer(std::int32_t value) override;
    std::int32_t get_integer() const override;
    void set_real(float value) override;
    float get_real() const override { return m_value[0]; }
    void set_x(float value) override { set_component(0, value); }
    void set_y(float value) override { set_component(1, value); }
    void set_z(float value) override { set_component(2, value); }
    void set_w(float value) override { set_component(3, value); }
    void set_vector3(const interfaces::vec3& value) override;
    interfaces::vec3 get_vector3() const override;
    void set_vector4(const interfaces::vec4& value) override;
    interfaces::vec4 get_vector4() const override;
    void set_mat2x4(const interfaces::mat2x4& value) override;
    interfaces::mat2x4 get_mat2x4() const override;
    void set_mat3x4(const interfaces::mat3x4& value) override;
    interfaces::mat3x4 get_mat3x4() const override;
    void set_mat4x4(const interfaces::mat4x4& value) override;
    interfaces::mat4x4 get_mat4x4() const override;

    parameter_type type() const noexcept { return m_type; }
    const std::array<float, 16>& value() const noexcept { return m_value; }
    // For readers that fill the value in place (configuration, glTF); they
    // call notify_changed afterwards.
    std::array<float, 16>& value() noexcept { return m_value; }
    void set_type(parameter_type type) noexcept { m_type = type; }

    // Sends the value to every live block that still holds the parameter.
    void notify_changed();

    // A block that takes the parameter: kept once, then sent the value.
    void attach_block(const std::weak_ptr<parameters_block>& block);
    // Forgets every reference to the block (and expired ones); no
    // notification.
    void detach_block(const parameters_block* block);

private:
    void set_component(std::size_t index, float value);
    void store(parameter_type type, const float* values, std::size_t count);

    std::string m_name;
    parameter_type m_type = parameter_type::vec4;
    std::array<float, 16> m_value{};
    std::vector<std::weak_ptr<parameters_block>> m_blocks;
};

// The factory the configuration reader uses.
std::shared_ptr<parameter> make_parameter(const std::string& name);

} // namespace zvl
