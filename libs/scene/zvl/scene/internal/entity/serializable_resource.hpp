#pragma once

namespace zvl {

// Marks the scene objects an effect configuration describes: the
// configuration readers set the flag on everything they create.
class serializable_resource {
public:
    virtual ~serializable_resource() = default;

    void set_serializable(bool value) noexcept { m_serializable = value; }
    bool is_serializable() const noexcept { return m_serializable; }

private:
    bool m_serializable = false;
};

} // namespace zvl
