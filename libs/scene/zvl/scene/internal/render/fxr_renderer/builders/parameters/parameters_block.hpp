#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zvl {

class fxr_render_engine;
class parameter;

// A named group of shader parameters (a material's, or one of the scene's)
// that owns one parameter list of the render engine. Always owned by a
// std::shared_ptr: parameters refer back to it weakly.
//
// Before the GPU build entry i of the list describes parameter i. After it
// the list is fixed: each parameter keeps the entry it had at the build, a
// parameter added later is kept but has no entry (its values are not sent),
// and removing one never moves another parameter onto a foreign entry.
class parameters_block : public std::enable_shared_from_this<parameters_block> {
public:
    // Appends an empty list named after the block to the engine's
    // resources manager.
    parameters_block(std::string name, fxr_render_engine& engine);

    // Adding a parameter the block holds already does nothing. Before the
    // build a type above 3 throws "Unknown parameter type" and the block is
    // unchanged. The block then receives the parameter's current value.
    // Throws std::bad_weak_ptr when the block or the parameter is not owned
    // by a shared pointer.
    void add_parameter(const std::shared_ptr<parameter>& p);
    void remove_parameter(const std::shared_ptr<parameter>& p);
    // The first parameter of that name, or null.
    std::shared_ptr<parameter> find_parameter(std::string_view name) const;

    // The list entry that receives the parameter's values, if any.
    std::optional<std::uint32_t> entry_of(const parameter& p) const;

    std::uint64_t list_handler() const noexcept { return m_list_handler; }
    const std::string& name() const noexcept { return m_name; }
    fxr_render_engine& render_engine() const noexcept { return m_engine; }
    const std::vector<std::shared_ptr<parameter>>& parameters() const noexcept { return m_parameters; }

private:
    static constexpr std::uint32_t k_no_entry = 0xFFFFFFFFu;

    std::vector<std::shared_ptr<parameter>> m_parameters;
    std::vector<std::uint32_t> m_entries; // per parameter: its list entry or k_no_entry
    std::uint64_t m_list_handler = 0;
    fxr_render_engine& m_engine;
    std::string m_name;
};

} // namespace zvl
