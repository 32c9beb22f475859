#include "zvl/fxr/gl/compiler_macros.hpp"

#include "zvl/fxr/gl/gl_functions.hpp"

#include <algorithm>

namespace zvl::gl {

namespace {

bool identifier(std::string_view name)
{
    const auto start = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (name.empty() || !start(name.front()))
        return false;
    for (char c : name)
        if (!start(c) && !(c >= '0' && c <= '9'))
            return false;
    return true;
}

// One shader object compiles every probe of a stage.
class probe {
public:
    probe(GLenum stage, std::string_view version_line) : m_shader(glCreateShader(stage)), m_version(version_line) {}
    ~probe() { glDeleteShader(m_shader); }
    probe(const probe&) = delete;
    probe& operator=(const probe&) = delete;

    // Whether the compiler reads the condition as true: an empty main
    // compiles unless the #error under the negated condition is reached.
    bool holds(const std::string& condition)
    {
        std::string text(m_version);
        text.append("#if !(").append(condition).append(")\n#error\n#endif\nvoid main() {}\n");
        const GLchar* source = text.c_str();
        const auto length = static_cast<GLint>(text.size());
        glShaderSource(m_shader, 1, &source, &length);
        glCompileShader(m_shader);
        GLint status = GL_FALSE;
        glGetShaderiv(m_shader, GL_COMPILE_STATUS, &status);
        return status == GL_TRUE;
    }

    // Each name on its own.
    std::vector<std::string> defined(std::span<const std::string> names)
    {
        std::vector<std::string> out;
        for (const std::string& name : names)
            if (identifier(name) && holds("defined(" + name + ")"))
                out.push_back(name);
        return out;
    }

private:
    GLuint m_shader;
    std::string_view m_version;
};

// "defined(a) <op> defined(b) ...", or "1" / "0" for none.
std::string joined(std::span<const std::string> names, std::string_view op, std::string_view none)
{
    std::string out;
    for (const std::string& name : names) {
        if (!identifier(name))
            continue;
        if (!out.empty())
            out.append(op);
        out.append("defined(").append(name).append(")");
    }
    return out.empty() ? std::string(none) : out;
}

} // namespace

compiler_macros probe_compiler_macros(std::string_view version_line, std::span<const std::string> names)
{
    compiler_macros found;
    if (glCreateShader == nullptr || glShaderSource == nullptr || glCompileShader == nullptr ||
        glGetShaderiv == nullptr || glDeleteShader == nullptr)
        return found;
    found.fragment = probe(GL_FRAGMENT_SHADER, version_line).defined(names);

    std::vector<std::string> others;
    for (const std::string& name : names)
        if (std::find(found.fragment.begin(), found.fragment.end(), name) == found.fragment.end())
            others.push_back(name);
    probe vertex(GL_VERTEX_SHADER, version_line);
    if (vertex.holds(joined(found.fragment, " && ", "1")) && vertex.holds("!(" + joined(others, " || ", "0") + ")"))
        found.vertex = found.fragment;
    else
        found.vertex = vertex.defined(names);
    return found;
}

} // namespace zvl::gl
