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

// "defined(a) <op> defined(b) ...", or the text for none.
std::string joined(const std::vector<std::string>& names, std::string_view op, std::string_view none)
{
    std::string out;
    for (const std::string& name : names) {
        if (!out.empty())
            out.append(op);
        out.append("defined(").append(name).append(")");
    }
    return out.empty() ? std::string(none) : out;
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
    bool holds(const std::string& condition) { return compiles("#if !(" + condition + ")\n#error\n#endif\n"); }

    // Whether the compiler defines exactly these of the names.
    bool defines_exactly(const std::vector<std::string>& defined, const std::vector<std::string>& names)
    {
        std::vector<std::string> others;
        for (const std::string& name : names)
            if (std::find(defined.begin(), defined.end(), name) == defined.end())
                others.push_back(name);
        return holds(joined(defined, " && ", "1")) && holds("!(" + joined(others, " || ", "0") + ")");
    }

    // The names defined, from one text that reaches an #error for each
    // name it lacks: a compiler that reports every #error names them all
    // in its log. Only a guess, which defines_exactly confirms.
    std::vector<std::string> guess(const std::vector<std::string>& names)
    {
        std::string checks;
        for (std::size_t i = 0; i < names.size(); ++i)
            checks.append("#ifndef ").append(names[i]).append("\n#error ").append(marker(i)).append("\n#endif\n");
        compiles(checks);
        const std::string log = info_log();
        std::vector<std::string> out;
        for (std::size_t i = 0; i < names.size(); ++i)
            if (log.find(marker(i)) == std::string::npos)
                out.push_back(names[i]);
        return out;
    }

    // Each name on its own.
    std::vector<std::string> each(const std::vector<std::string>& names)
    {
        std::vector<std::string> out;
        for (const std::string& name : names)
            if (holds("defined(" + name + ")"))
                out.push_back(name);
        return out;
    }

    // The names defined: the guess when it holds, else each name asked.
    std::vector<std::string> defined(const std::vector<std::string>& names)
    {
        std::vector<std::string> guessed = guess(names);
        if (defines_exactly(guessed, names))
            return guessed;
        return each(names);
    }

private:
    // Ends in "_" so that no marker is the start of another.
    static std::string marker(std::size_t i) { return "zvl_undefined_" + std::to_string(i) + "_"; }

    bool compiles(const std::string& body)
    {
        std::string text(m_version);
        text.append(body).append("void main() {}\n");
        const GLchar* source = text.c_str();
        const auto length = static_cast<GLint>(text.size());
        glShaderSource(m_shader, 1, &source, &length);
        glCompileShader(m_shader);
        GLint status = GL_FALSE;
        glGetShaderiv(m_shader, GL_COMPILE_STATUS, &status);
        return status == GL_TRUE;
    }

    std::string info_log() const
    {
        GLint length = 0;
        glGetShaderiv(m_shader, GL_INFO_LOG_LENGTH, &length);
        std::string text(static_cast<std::size_t>(std::max(length, 0)), '\0');
        GLsizei written = 0;
        if (length > 0)
            glGetShaderInfoLog(m_shader, length, &written, text.data());
        text.resize(static_cast<std::size_t>(std::max(written, 0)));
        return text;
    }

    GLuint m_shader;
    std::string_view m_version;
};

} // namespace

compiler_macros probe_compiler_macros(std::string_view version_line, std::span<const std::string> names)
{
    compiler_macros found;
    if (glCreateShader == nullptr || glShaderSource == nullptr || glCompileShader == nullptr ||
        glGetShaderiv == nullptr || glGetShaderInfoLog == nullptr || glDeleteShader == nullptr)
        return found;
    std::vector<std::string> asked;
    for (const std::string& name : names)
        if (identifier(name))
            asked.push_back(name);
    found.fragment = probe(GL_FRAGMENT_SHADER, version_line).defined(asked);
    // The stages usually agree: two compilations confirm it.
    probe vertex(GL_VERTEX_SHADER, version_line);
    found.vertex = vertex.defines_exactly(found.fragment, asked) ? found.fragment : vertex.defined(asked);
    return found;
}

} // namespace zvl::gl
