#pragma once

#include <memory>
#include <string>

namespace zvl::fxr {

// An immutable shader text that copies share: the records made from one
// shader (an effect's materials often name the same files) hold its text,
// a megabyte or more after includes, once. An empty text holds nothing.
class shader_text {
public:
    shader_text() = default;
    shader_text(std::string text) : m_text(std::make_shared<const std::string>(std::move(text))) {}
    shader_text(const char* text) : shader_text(std::string(text)) {}
    explicit shader_text(std::shared_ptr<const std::string> text) : m_text(std::move(text)) {}

    const std::string& str() const noexcept { return m_text ? *m_text : empty_text(); }
    bool empty() const noexcept { return str().empty(); }
    // Whether both hold the very same text, not merely equal ones.
    bool shares(const shader_text& other) const noexcept { return m_text == other.m_text; }

    friend bool operator==(const shader_text& a, const shader_text& b) noexcept
    {
        return a.shares(b) || a.str() == b.str();
    }

private:
    static const std::string& empty_text() noexcept
    {
        static const std::string empty;
        return empty;
    }

    std::shared_ptr<const std::string> m_text;
};

} // namespace zvl::fxr
