#include "zvl/renderer_common/internal/shader_macros.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zvl::shader_macros {
namespace {

// Thrown through the expansion once it passes the limit, nests too deep or
// meets what the compiler refuses.
struct past_limit {};
struct nesting_too_deep {};
struct refused {
    explicit refused(std::string text, std::optional<std::int64_t> at = std::nullopt)
        : what(std::move(text)), line(at)
    {}

    std::string what;
    // Where, when not the line being read.
    std::optional<std::int64_t> line;
};

// 16 bytes: a line of millions of tokens is held as a few times its text.
// The text lies in the shader text or in text the expansion made, both kept
// until it ends.
class token {
public:
    token() = default;
    explicit token(std::string_view text, bool spaced = false)
        : m_data(text.data()), m_size(narrow(text.size())), m_flags(spaced ? spaced_bit : 0)
    {}

    std::string_view text() const { return {m_data, m_size}; }
    std::size_t length() const { return m_size; }
    // A macro name met inside its own expansion: never expanded again.
    bool painted() const { return (m_flags & painted_bit) != 0; }
    void paint() { m_flags |= painted_bit; }
    // Space or a comment came before it.
    bool spaced() const { return (m_flags & spaced_bit) != 0; }
    void set_spaced(bool spaced) { m_flags = spaced ? (m_flags | spaced_bit) : (m_flags & ~spaced_bit); }
    // Read right after the other from the same text: written again side by
    // side, the two read back as the same two tokens.
    bool follows(const token& before) const { return before.m_data + before.m_size == m_data; }

private:
    static constexpr std::uint32_t painted_bit = 1;
    static constexpr std::uint32_t spaced_bit = 2;

    // A token longer than 4 GiB is past every limit a shader has.
    static std::uint32_t narrow(std::size_t n)
    {
        if (n > std::numeric_limits<std::uint32_t>::max())
            throw past_limit{};
        return static_cast<std::uint32_t>(n);
    }

    const char* m_data = nullptr;
    std::uint32_t m_size = 0;
    std::uint32_t m_flags = 0;
};

bool identifier_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

bool digit(char c) { return c >= '0' && c <= '9'; }

bool identifier_char(char c) { return identifier_start(c) || digit(c); }

bool is_identifier(const token& t) { return !t.text().empty() && identifier_start(t.text().front()); }

bool is_number(const token& t) { return !t.text().empty() && (digit(t.text().front()) || t.text().front() == '.'); }

std::size_t punctuator_length(std::string_view rest)
{
    if (rest.starts_with("<<=") || rest.starts_with(">>="))
        return 3;
    constexpr std::string_view pairs[] = {"##", "<<", ">>", "<=", ">=", "==", "!=", "&&", "||", "^^",
                                          "++", "--", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^="};
    for (std::string_view pair : pairs)
        if (rest.starts_with(pair))
            return 2;
    return 1;
}

// The next token of the line from i on, comments left out; in_comment
// carries a block comment from line to line. False at the line's end.
bool next_token(std::string_view line, std::size_t& i, bool& in_comment, token& out)
{
    const std::size_t n = line.size();
    bool spaced = false;
    while (i < n) {
        if (in_comment) {
            const std::size_t end = line.find("*/", i);
            if (end == std::string_view::npos) {
                i = n;
                return false;
            }
            in_comment = false;
            i = end + 2;
            spaced = true;
            continue;
        }
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
            spaced = true;
            continue;
        }
        if (c == '/' && i + 1 < n && line[i + 1] == '/') {
            i = n;
            return false;
        }
        if (c == '/' && i + 1 < n && line[i + 1] == '*') {
            in_comment = true;
            i += 2;
            continue;
        }
        const std::size_t start = i;
        if (identifier_start(c)) {
            while (i < n && identifier_char(line[i]))
                ++i;
        } else if (digit(c) || (c == '.' && i + 1 < n && digit(line[i + 1]))) {
            // A preprocessing number: digits, letters, dots and exponent
            // signs.
            ++i;
            while (i < n) {
                const char d = line[i];
                const char before = line[i - 1];
                if ((d == '+' || d == '-') && (before == 'e' || before == 'E' || before == 'p' || before == 'P'))
                    ++i;
                else if (identifier_char(d) || d == '.')
                    ++i;
                else
                    break;
            }
        } else {
            i += punctuator_length(line.substr(i));
        }
        out = token{line.substr(start, i - start), spaced};
        return true;
    }
    return false;
}

// Whether the text reads as exactly one token.
bool one_token(std::string_view text)
{
    std::size_t at = 0;
    bool in_comment = false;
    token t;
    return next_token(text, at, in_comment, t) && t.length() == text.size();
}

// Whether the two, written side by side, could read as other tokens: a
// longer name or number, a longer operator or the start of a comment.
bool could_join(const token& left, const token& right)
{
    const char a = left.text().back();
    const char b = right.text().front();
    const auto word = [](char c) { return identifier_char(c) || c == '.'; };
    if (word(a) && word(b))
        return true;
    if (is_number(left) && (a == 'e' || a == 'E' || a == 'p' || a == 'P') && (b == '+' || b == '-'))
        return true;
    constexpr std::string_view operators = "+-*/%<>=!&|^#.";
    return operators.find(a) != std::string_view::npos && operators.find(b) != std::string_view::npos;
}

std::optional<std::int64_t> parse_number(std::string_view text)
{
    while (!text.empty() && (text.back() == 'u' || text.back() == 'U'))
        text.remove_suffix(1);
    if (text.empty() || !digit(text.front()))
        return std::nullopt;
    unsigned base = 10;
    if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
        if (text.empty())
            return std::nullopt;
    } else if (text.size() > 1 && text[0] == '0') {
        base = 8;
        text.remove_prefix(1);
    }
    std::uint64_t v = 0;
    for (char c : text) {
        unsigned d = 0;
        if (digit(c))
            d = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        if (d >= base)
            return std::nullopt;
        v = v * base + d; // wraps as the compiler's integers do
    }
    return static_cast<std::int64_t>(v);
}

// Whether a space goes between the two when written: where the text had
// one, and where the two would otherwise read as other tokens.
bool space_between(const token& left, const token& right)
{
    return right.spaced() || (!right.follows(left) && could_join(left, right));
}

std::string joined_text(const std::vector<token>& tokens, std::size_t from)
{
    std::string text;
    for (std::size_t i = from; i < tokens.size(); ++i) {
        if (i > from && space_between(tokens[i - 1], tokens[i]))
            text.push_back(' ');
        text.append(tokens[i].text());
    }
    return text;
}

struct macro {
    bool function_like = false;
    std::size_t param_count = 0;
    std::vector<token> body;
    // For each body token, the index of the parameter it names, or -1:
    // found once at the definition, so a call costs the same however many
    // parameters the macro has.
    std::vector<int> param_of;
    // An object-like body whose "##" makes no single token: refused when
    // used, as the compiler refuses it then.
    std::string bad_paste;
    // While its replacement is being read: its name is not expanded.
    bool active = false;
};

// One group of an #if: whether it and the groups around it are read.
struct condition {
    bool enclosing_active = true;
    bool taken = false;
    bool any_taken = false;
    bool else_seen = false;
};

class processor;

// Reads tokens with their macros expanded, from the shader text (the
// outermost reading) or from a list (an argument or an #if line).
class expander {
public:
    expander(processor& owner, const std::vector<token>* input) : m_owner(owner), m_input(input) {}
    expander(const expander&) = delete;
    expander& operator=(const expander&) = delete;
    ~expander();

    bool next(token& t);
    // The line of the text the last token read belongs to: an
    // invocation's, for every token of its replacement.
    std::size_t line() const noexcept { return m_line; }

private:
    struct frame {
        const std::vector<token>* list = nullptr; // a macro's body; null: owned
        std::vector<token> owned;
        std::size_t next = 0;
        macro* owner = nullptr;
        std::size_t line = 0; // the line its tokens belong to; 0: the invocation's

        const std::vector<token>& tokens() const { return list != nullptr ? *list : owned; }
    };

    bool pull(token& t);
    bool finish(token& t);
    bool defined_value(token& t);
    void push(const std::vector<token>* list, std::vector<token> owned, macro* owner, std::size_t line);
    std::vector<std::vector<token>> collect_arguments(const token& name, std::int64_t line);
    std::vector<token> substitute(const macro& m, const std::vector<std::vector<token>>& arguments);

    processor& m_owner;
    const std::vector<token>* m_input;
    std::size_t m_input_next = 0;
    std::vector<frame> m_frames;
    std::size_t m_line = 0;
    // Reading an invocation's argument list: its tokens keep the line of
    // its name.
    bool m_in_invocation = false;
    bool m_from_text = false;
    // A replaced name had space before it: so has what replaces it.
    bool m_space = false;
};

class processor {
public:
    processor(std::string_view text, std::size_t limit, std::string* out, std::span<const std::string> predefined)
        : m_text(text), m_limit(limit), m_out(out)
    {
        for (const std::string& name : predefined)
            define_one(name);
    }

    expansion run()
    {
        expansion result;
        try {
            expander reading(*this, nullptr);
            token t;
            while (reading.next(t))
                write(t, reading.line());
            if (!m_conditions.empty()) {
                m_line_offset = m_conditions.back().line_offset;
                m_line_start = m_conditions.back().line;
                throw refused{"unterminated #" + std::string(m_conditions.back().name)};
            }
            while (m_newlines < m_line_breaks)
                put_newline();
        } catch (const past_limit&) {
            result.past_limit = true;
        } catch (const nesting_too_deep&) {
            result.too_deep = true;
        } catch (const refused& r) {
            result.refusal = r.what.empty() ? "refused" : r.what;
            result.refusal_line = static_cast<std::size_t>(r.line.value_or(line_number()));
        }
        result.size = m_size;
        return result;
    }

    // Names replaced and tokens held on the way to the output: bounded
    // with it, so that work which writes nothing stops too.
    void count(const token& t)
    {
        m_work += t.length() + 1;
        if (m_work > m_limit)
            throw past_limit{};
    }

    macro* lookup(std::string_view name)
    {
        auto it = m_table.find(name);
        return it == m_table.end() ? nullptr : it->second;
    }

    // The line of the text being read, as the compiler numbers it.
    std::int64_t line_number() const { return static_cast<std::int64_t>(m_line_start) + m_line_offset; }
    std::size_t text_line() const noexcept { return m_line_start; }

    // __LINE__, __FILE__ and __VERSION__ as numbers, or nothing for
    // another name.
    std::optional<token> dynamic_macro(const token& name)
    {
        std::int64_t value = 0;
        if (name.text() == "__LINE__")
            value = line_number();
        else if (name.text() == "__FILE__")
            value = m_file;
        else if (name.text() == "__VERSION__")
            value = m_version;
        else
            return std::nullopt;
        token made = make(std::to_string(value));
        made.set_spaced(name.spaced());
        return made;
    }

    // Text the expansion made, kept until it ends.
    token make(std::string text)
    {
        const std::string& kept = m_made.emplace_back(std::move(text));
        const token made{kept};
        count(made);
        return made;
    }

    // The next token of a line read, after the directives before it; false
    // at the end of the text. A line that is not a directive is split as
    // it is read, so that a long one is never held as tokens.
    bool next_source(token& t)
    {
        while (true) {
            if (m_line_pending) {
                t = m_line_first;
                m_line_pending = false;
                return true;
            }
            if (next_token(m_line, m_line_at, m_in_comment, t))
                return true;
            // A line that begins inside a block comment goes on the line
            // the comment began on: the comment is one space, as the
            // compiler's preprocessor removes it before it reads
            // directives.
            const bool continues = m_in_comment;
            if (!next_line())
                return false;
            if (!continues)
                m_line_has_token = false;
            token first;
            if (!next_token(m_line, m_line_at, m_in_comment, first))
                continue;
            const bool starts_line = !m_line_has_token;
            m_line_has_token = true;
            if (starts_line && first.text() == "#") {
                std::vector<token> directive_line{first};
                read_directive(directive_line);
                directive(directive_line);
                continue;
            }
            if (!active()) {
                skip_line(first);
                continue;
            }
            m_line_first = first;
            m_line_pending = true;
        }
    }

    // The rest of a line of a skipped group, from its token first on. The
    // GL compiler's preprocessor ends or enters a group wherever a "#"
    // outside a comment starts a conditional directive on such a line,
    // also after other text; a block comment opened on the line goes on.
    void skip_line(token first)
    {
        static constexpr std::string_view conditionals[] = {"if", "ifdef", "ifndef", "elif", "else", "endif"};
        token t = first;
        while (true) {
            if (t.text() == "#") {
                token name;
                if (!next_token(m_line, m_line_at, m_in_comment, name))
                    return;
                if (std::find(std::begin(conditionals), std::end(conditionals), name.text()) !=
                    std::end(conditionals)) {
                    std::vector<token> directive_line{t, name};
                    read_directive(directive_line);
                    directive(directive_line);
                    return;
                }
                // "# x #else": the name may be the next "#".
                t = name;
                continue;
            }
            if (!next_token(m_line, m_line_at, m_in_comment, t))
                return;
        }
    }

    // The rest of a directive line: through the lines a block comment
    // opened on it spans, to the end of the line where the comment ends.
    // Its line stays the one it began on.
    void read_directive(std::vector<token>& line)
    {
        const std::size_t start = m_line_start;
        while (true) {
            for (token more; next_token(m_line, m_line_at, m_in_comment, more);)
                line.push_back(more);
            if (!m_in_comment || !next_line())
                break;
        }
        m_line_start = start;
    }

    // The argument's or #if line's tokens with their macros expanded.
    std::vector<token> expand_list(const std::vector<token>& list)
    {
        if (m_depth >= max_argument_nesting)
            throw nesting_too_deep{};
        ++m_depth;
        std::vector<token> out;
        {
            expander reading(*this, &list);
            token t;
            while (reading.next(t)) {
                count(t);
                out.push_back(t);
            }
        }
        --m_depth;
        return out;
    }

    // Pastes two tokens into one; the compiler refuses a paste that makes
    // no single token.
    token paste(const token& left, const token& right)
    {
        std::string text = std::string(left.text()) + std::string(right.text());
        if (!one_token(text))
            throw refused{"pasting \"" + std::string(left.text()) + "\" and \"" + std::string(right.text()) +
                          "\" makes no single token"};
        token made = make(std::move(text));
        made.set_spaced(left.spaced());
        return made;
    }

    bool defined(std::string_view name) const
    {
        return m_table.contains(name) || name == "__LINE__" || name == "__FILE__" || name == "__VERSION__";
    }

    bool evaluate(std::vector<token>& line);
    // Expanding an #if or #elif line.
    bool in_condition() const noexcept { return m_in_condition; }

private:
    // A #version line's number and profile define these, each as 1.
    static constexpr std::string_view version_macros[] = {"GL_ES", "GL_FRAGMENT_PRECISION_HIGH", "GL_core_profile",
                                                          "GL_compatibility_profile"};
    static constexpr std::string_view one = "1";

    bool active() const { return m_conditions.empty() || m_conditions.back().taken; }

    // The next line, with the lines a backslash at their end continues;
    // a line ends at a newline, a carriage return or both.
    bool next_line()
    {
        if (m_done)
            return false;
        m_line_start = m_next_line;
        m_line_at = 0;
        std::string joined;
        bool continued = false;
        std::size_t start = m_pos;
        while (true) {
            std::size_t end = start;
            while (end < m_text.size() && m_text[end] != '\n' && m_text[end] != '\r')
                ++end;
            if (end == m_text.size()) {
                m_done = true;
                m_pos = end;
                if (continued)
                    joined.append(m_text.substr(start));
                else
                    m_line = m_text.substr(start);
                break;
            }
            const std::size_t after = end + (m_text[end] == '\r' && end + 1 < m_text.size() && m_text[end + 1] == '\n' ? 2 : 1);
            ++m_line_breaks;
            ++m_next_line;
            const bool backslash = end > start && m_text[end - 1] == '\\';
            if (backslash || continued) {
                joined.append(m_text.substr(start, end - start - (backslash ? 1 : 0)));
                continued = true;
            } else {
                m_line = m_text.substr(start, end - start);
            }
            start = after;
            m_pos = after;
            if (!backslash)
                break;
        }
        // Tokens of a joined line stay valid while the expansion runs.
        if (continued)
            m_line = m_made.emplace_back(std::move(joined));
        return true;
    }

    void put(std::string_view text)
    {
        if (text.size() > m_limit - m_size)
            throw past_limit{};
        m_size += text.size();
        if (m_out != nullptr)
            m_out->append(text);
    }

    void put_newline()
    {
        put("\n");
        ++m_newlines;
        m_line_used = false;
    }

    // Writes the token on the line of the text it belongs to, or after
    // what is written already.
    void write(const token& t, std::size_t line)
    {
        refuse_backslash(t);
        while (m_newlines + 1 < line)
            put_newline();
        if (!m_line_used) {
            if (t.text().front() == '#')
                throw refused{"\"" + std::string(t.text()) + "\" outside a directive"};
        } else if (space_between(m_last, t)) {
            put(" ");
        }
        put(t.text());
        m_last = t;
        m_line_used = true;
    }

    // A backslash that ends no line: written at the end of one, it would
    // join the next to it.
    static void refuse_backslash(const token& t)
    {
        if (t.text() == "\\")
            throw refused{"\"\\\" outside a line continuation"};
    }

    // A directive the compiler reads itself, on a line of its own.
    void write_directive(const std::vector<token>& line)
    {
        while (m_newlines + 1 < m_line_start)
            put_newline();
        if (m_line_used)
            put_newline();
        for (const token& t : line)
            refuse_backslash(t);
        put("#");
        for (std::size_t i = 1; i < line.size(); ++i) {
            if (i > 1 && space_between(line[i - 1], line[i]))
                put(" ");
            put(line[i].text());
        }
        put_newline();
    }

    void directive(std::vector<token>& line)
    {
        if (line.size() < 2)
            return; // "#" alone does nothing
        const std::string_view name = line[1].text();
        if (name == "if" || name == "ifdef" || name == "ifndef") {
            condition_entry c;
            c.name = name;
            c.line = m_line_start;
            c.line_offset = m_line_offset;
            c.enclosing_active = active();
            if (c.enclosing_active) {
                bool value = false;
                if (name == "if") {
                    value = evaluate(line);
                } else {
                    if (line.size() < 3 || !is_identifier(line[2]))
                        throw refused{"#" + std::string(name) + " without a macro name"};
                    value = defined(line[2].text()) == (name == "ifdef");
                }
                c.taken = value;
                c.any_taken = value;
            }
            m_conditions.push_back(c);
            return;
        }
        if (name == "elif" || name == "else" || name == "endif") {
            if (m_conditions.empty())
                throw refused{"#" + std::string(name) + " without #if"};
            condition& c = m_conditions.back();
            if (name == "endif") {
                m_conditions.pop_back();
                return;
            }
            if (c.else_seen)
                throw refused{"#" + std::string(name) + " after #else"};
            if (name == "else") {
                c.else_seen = true;
                c.taken = c.enclosing_active && !c.any_taken;
            } else if (!c.enclosing_active || c.any_taken) {
                c.taken = false;
            } else {
                c.taken = evaluate(line);
            }
            c.any_taken = c.any_taken || c.taken;
            return;
        }
        if (!active())
            return;
        if (name == "define")
            define(line);
        else if (name == "undef")
            undefine(line);
        else if (name == "version")
            version(line);
        else if (name == "line")
            line_directive(line);
        else if (name == "extension" || name == "pragma")
            write_directive(line);
        else if (name == "error")
            throw refused{"#error" + (line.size() > 2 ? " " + joined_text(line, 2) : std::string())};
        else
            throw refused{"invalid directive #" + std::string(name)};
    }

    // A name the text may not define: one the compiler defines, or one it
    // keeps for itself.
    void check_name(const token& name, std::string_view directive_name) const
    {
        const std::string_view text = name.text();
        if (text == "defined" || text.starts_with("GL_") || text == "__LINE__" || text == "__FILE__" ||
            text == "__VERSION__")
            throw refused{"#" + std::string(directive_name) + " of the reserved name " + std::string(text)};
    }

    void define(const std::vector<token>& line)
    {
        if (line.size() < 3 || !is_identifier(line[2]))
            throw refused{"#define without a macro name"};
        check_name(line[2], "define");
        const std::string_view name = line[2].text();
        macro m;
        std::unordered_map<std::string_view, int> params;
        std::size_t i = 3;
        // Function-like only when the parenthesis touches the name.
        if (i < line.size() && line[i].text() == "(" && !line[i].spaced()) {
            m.function_like = true;
            ++i;
            bool closed = false;
            if (i < line.size() && line[i].text() == ")") {
                closed = true;
                ++i;
            }
            while (!closed && i < line.size()) {
                if (!is_identifier(line[i]) || !params.try_emplace(line[i].text(), static_cast<int>(params.size())).second)
                    break;
                ++i;
                if (i < line.size() && line[i].text() == ")") {
                    closed = true;
                    ++i;
                } else if (i < line.size() && line[i].text() == ",") {
                    ++i;
                } else {
                    break;
                }
            }
            if (!closed)
                throw refused{"#define of " + std::string(name) + " with a malformed parameter list"};
            m.param_count = params.size();
        }
        m.body.assign(line.begin() + static_cast<std::ptrdiff_t>(i), line.end());
        if (!m.body.empty()) {
            m.body.front().set_spaced(false);
            if (m.body.front().text() == "##" || m.body.back().text() == "##")
                throw refused{"#define of " + std::string(name) + " with \"##\" at an end of its body"};
        }
        if (m.function_like) {
            m.param_of.reserve(m.body.size());
            for (const token& t : m.body) {
                const auto found = is_identifier(t) ? params.find(t.text()) : params.end();
                m.param_of.push_back(found == params.end() ? -1 : found->second);
            }
        } else {
            m.body = pasted_body(m.body, m.bad_paste);
        }
        m_table[name] = &m_macros.emplace_back(std::move(m));
    }

    // The body of an object-like macro with its "##" applied once, at its
    // definition: nothing in it changes from one use to the next. A run of
    // pastes makes one token, its text written once.
    std::vector<token> pasted_body(const std::vector<token>& body, std::string& bad)
    {
        std::vector<token> out;
        std::string run;
        bool in_run = false;
        const auto close_run = [&] {
            if (in_run) {
                if (!one_token(run) && bad.empty())
                    bad = run;
                const bool spaced = out.back().spaced();
                out.back() = token{m_made.emplace_back(std::move(run)), spaced};
            }
            run.clear();
            in_run = false;
        };
        for (std::size_t i = 0; i < body.size(); ++i) {
            if (body[i].text() == "##" && !out.empty() && i + 1 < body.size()) {
                if (!in_run) {
                    run.assign(out.back().text());
                    in_run = true;
                }
                run.append(body[i + 1].text());
                ++i;
                continue;
            }
            close_run();
            out.push_back(body[i]);
        }
        close_run();
        return out;
    }

    void undefine(const std::vector<token>& line)
    {
        if (line.size() < 3 || !is_identifier(line[2]))
            throw refused{"#undef without a macro name"};
        check_name(line[2], "undef");
        m_table.erase(line[2].text());
    }

    void version(const std::vector<token>& line)
    {
        const std::optional<std::int64_t> number = line.size() > 2 ? parse_number(line[2].text()) : std::nullopt;
        if (!number)
            throw refused{"#version without a version number"};
        const std::string_view profile = line.size() > 3 ? line[3].text() : std::string_view();
        m_version = *number;
        const bool es = profile == "es" || m_version == 100;
        // Desktop texts have high precision in every stage from 1.30 on.
        const bool precision_high = es ? m_version >= 300 : m_version >= 130;
        const bool defines[] = {es, precision_high, !es && m_version >= 150 && profile != "compatibility",
                                !es && profile == "compatibility"};
        for (std::size_t i = 0; i < std::size(version_macros); ++i) {
            if (defines[i])
                define_one(version_macros[i]);
            else
                m_table.erase(version_macros[i]);
        }
        write_directive(line);
    }

    // A name the compiler defines as 1.
    void define_one(std::string_view name)
    {
        macro& m = m_macros.emplace_back();
        m.body.emplace_back(one);
        m_table[name] = &m;
    }

    // "#line N [S]": the next line is numbered N, in source string S.
    void line_directive(const std::vector<token>& line)
    {
        const std::vector<token> rest(line.begin() + 2, line.end());
        std::vector<token> written{line[0], line[1]};
        for (const token& t : expand_list(rest))
            written.push_back(t);
        const std::optional<std::int64_t> number = written.size() > 2 ? parse_number(written[2].text()) : std::nullopt;
        const std::optional<std::int64_t> file = written.size() > 3 ? parse_number(written[3].text()) : std::nullopt;
        if (!number || written.size() > 4 || (written.size() == 4 && !file))
            throw refused{"#line without a line number"};
        m_line_offset = *number - static_cast<std::int64_t>(m_next_line);
        if (file)
            m_file = *file;
        write_directive(written);
    }

    struct condition_entry : condition {
        std::string_view name;
        std::size_t line = 0;
        std::int64_t line_offset = 0;
    };

    const std::string_view m_text;
    const std::size_t m_limit;
    std::string* const m_out;
    std::size_t m_size = 0;
    std::size_t m_work = 0;
    std::size_t m_depth = 0;

    // Reading the text: the next line starts at m_pos, as line m_next_line.
    std::size_t m_pos = 0;
    std::size_t m_next_line = 1;
    std::size_t m_line_breaks = 0;
    bool m_done = false;
    bool m_in_comment = false;
    // The line read so far, with the lines a block comment joins to it,
    // holds a token: a "#" after it starts no directive.
    bool m_line_has_token = false;
    // The line being read, from m_line_at on, after its first token when
    // that is pending; it began as line m_line_start.
    std::string_view m_line;
    std::size_t m_line_at = 0;
    std::size_t m_line_start = 0;
    token m_line_first;
    bool m_line_pending = false;
    std::vector<condition_entry> m_conditions;

    // Writing: the newlines written, whether the current line holds a
    // token, and the last token written.
    std::size_t m_newlines = 0;
    bool m_line_used = false;
    token m_last;

    // Macro records stay where they are while frames point at them, also
    // after an #undef or a redefinition.
    std::deque<macro> m_macros;
    std::unordered_map<std::string_view, macro*> m_table;
    std::deque<std::string> m_made;

    bool m_in_condition = false;
    std::int64_t m_version = 110;
    std::int64_t m_line_offset = 0;
    std::int64_t m_file = 0;
};

// The value of an #if line's expression after its macros are expanded,
// with the operators of the GLSL preprocessor; nothing when it does not
// evaluate.
class condition_evaluator {
public:
    condition_evaluator(const processor& owner, const std::vector<token>& tokens) : m_owner(owner), m_tokens(tokens)
    {}

    std::optional<std::int64_t> run()
    {
        const std::int64_t value = binary(0);
        if (m_failed || m_next != m_tokens.size())
            return std::nullopt;
        return value;
    }

private:
    // Deeper parentheses and unary operators than any real condition; the
    // evaluation's recursion stays small.
    static constexpr std::size_t max_nesting = 256;

    struct level_guard {
        explicit level_guard(condition_evaluator& owner) : evaluator(owner) { ++evaluator.m_nesting; }
        ~level_guard() { --evaluator.m_nesting; }
        level_guard(const level_guard&) = delete;
        level_guard& operator=(const level_guard&) = delete;
        condition_evaluator& evaluator;
    };

    static int precedence(std::string_view op)
    {
        constexpr std::pair<std::string_view, int> table[] = {
            {"||", 1}, {"&&", 2}, {"|", 3},  {"^", 4},  {"&", 5},  {"==", 6}, {"!=", 6}, {"<", 7}, {">", 7},
            {"<=", 7}, {">=", 7}, {"<<", 8}, {">>", 8}, {"+", 9},  {"-", 9},  {"*", 10}, {"/", 10}, {"%", 10},
        };
        for (auto [name, level] : table)
            if (name == op)
                return level;
        return 0;
    }

    bool at(std::string_view text) const { return m_next < m_tokens.size() && m_tokens[m_next].text() == text; }

    std::int64_t fail()
    {
        m_failed = true;
        m_next = m_tokens.size();
        return 0;
    }

    std::int64_t binary(int min_level)
    {
        std::int64_t left = unary();
        while (m_next < m_tokens.size()) {
            const std::string_view op = m_tokens[m_next].text();
            const int level = precedence(op);
            if (level == 0 || level <= min_level)
                break;
            ++m_next;
            const std::int64_t right = binary(level);
            left = apply(op, left, right);
        }
        return left;
    }

    std::int64_t apply(std::string_view op, std::int64_t a, std::int64_t b)
    {
        const auto ua = static_cast<std::uint64_t>(a);
        const auto ub = static_cast<std::uint64_t>(b);
        if (op == "||")
            return (a != 0 || b != 0) ? 1 : 0;
        if (op == "&&")
            return (a != 0 && b != 0) ? 1 : 0;
        if (op == "|")
            return static_cast<std::int64_t>(ua | ub);
        if (op == "^")
            return static_cast<std::int64_t>(ua ^ ub);
        if (op == "&")
            return static_cast<std::int64_t>(ua & ub);
        if (op == "==")
            return a == b ? 1 : 0;
        if (op == "!=")
            return a != b ? 1 : 0;
        if (op == "<")
            return a < b ? 1 : 0;
        if (op == ">")
            return a > b ? 1 : 0;
        if (op == "<=")
            return a <= b ? 1 : 0;
        if (op == ">=")
            return a >= b ? 1 : 0;
        if (op == "<<" || op == ">>") {
            if (b < 0 || b >= 64)
                return fail();
            return op == "<<" ? static_cast<std::int64_t>(ua << b) : a >> b;
        }
        if (op == "+")
            return static_cast<std::int64_t>(ua + ub);
        if (op == "-")
            return static_cast<std::int64_t>(ua - ub);
        if (op == "*")
            return static_cast<std::int64_t>(ua * ub);
        // "/" and "%"
        if (b == 0 || (a == std::numeric_limits<std::int64_t>::min() && b == -1))
            return fail();
        return op == "/" ? a / b : a % b;
    }

    std::int64_t unary()
    {
        if (m_nesting >= max_nesting)
            return fail();
        level_guard guard(*this);
        if (m_next >= m_tokens.size())
            return fail();
        const token& t = m_tokens[m_next++];
        if (t.text() == "(") {
            const std::int64_t value = binary(0);
            if (!at(")"))
                return fail();
            ++m_next;
            return value;
        }
        if (t.text() == "+")
            return unary();
        if (t.text() == "-")
            return static_cast<std::int64_t>(std::uint64_t{0} - static_cast<std::uint64_t>(unary()));
        if (t.text() == "~")
            return static_cast<std::int64_t>(~static_cast<std::uint64_t>(unary()));
        if (t.text() == "!")
            return unary() == 0 ? 1 : 0;
        if (t.text() == "defined") {
            const bool parenthesised = at("(");
            if (parenthesised)
                ++m_next;
            if (m_next >= m_tokens.size() || !is_identifier(m_tokens[m_next]))
                return fail();
            const bool value = m_owner.defined(m_tokens[m_next++].text());
            if (parenthesised) {
                if (!at(")"))
                    return fail();
                ++m_next;
            }
            return value ? 1 : 0;
        }
        if (const std::optional<std::int64_t> value = parse_number(t.text()))
            return *value;
        // A name left after expansion is 0, as the desktop compilers have it.
        if (is_identifier(t))
            return 0;
        return fail();
    }

    const processor& m_owner;
    const std::vector<token>& m_tokens;
    std::size_t m_next = 0;
    std::size_t m_nesting = 0;
    bool m_failed = false;
};

bool processor::evaluate(std::vector<token>& line)
{
    const std::string directive_name(line[1].text());
    line.erase(line.begin(), line.begin() + 2);
    if (line.empty())
        throw refused{"#" + directive_name + " without an expression"};
    m_in_condition = true;
    const std::vector<token> expanded = expand_list(line);
    m_in_condition = false;
    const std::optional<std::int64_t> value = condition_evaluator(*this, expanded).run();
    if (!value)
        throw refused{"#" + directive_name + " expression does not evaluate: " + joined_text(line, 0)};
    return *value != 0;
}

expander::~expander()
{
    for (frame& f : m_frames)
        if (f.owner != nullptr)
            f.owner->active = false;
}

void expander::push(const std::vector<token>* list, std::vector<token> owned, macro* owner, std::size_t line)
{
    frame& f = m_frames.emplace_back();
    f.list = list;
    f.owned = std::move(owned);
    f.owner = owner;
    f.line = line;
    if (owner != nullptr)
        owner->active = true;
}

bool expander::pull(token& t)
{
    m_from_text = false;
    while (!m_frames.empty()) {
        frame& f = m_frames.back();
        const std::vector<token>& tokens = f.tokens();
        if (f.next < tokens.size()) {
            t = tokens[f.next++];
            if (f.line != 0 && !m_in_invocation)
                m_line = f.line;
            return true;
        }
        if (f.owner != nullptr)
            f.owner->active = false;
        m_frames.pop_back();
    }
    if (m_input != nullptr) {
        if (m_input_next >= m_input->size())
            return false;
        t = (*m_input)[m_input_next++];
        return true;
    }
    if (!m_owner.next_source(t))
        return false;
    m_from_text = true;
    if (!m_in_invocation)
        m_line = m_owner.text_line();
    return true;
}

bool expander::finish(token& t)
{
    if (m_space) {
        t.set_spaced(true);
        m_space = false;
    }
    return true;
}

bool expander::defined_value(token& t)
{
    static constexpr std::string_view one = "1";
    static constexpr std::string_view zero = "0";
    std::vector<token> read;
    bool value = false;
    bool complete = false;
    token operand;
    if (pull(operand)) {
        read.push_back(operand);
        token name;
        token close;
        if (is_identifier(operand)) {
            value = m_owner.defined(operand.text());
            complete = true;
        } else if (operand.text() == "(" && pull(name)) {
            read.push_back(name);
            if (is_identifier(name) && pull(close)) {
                read.push_back(close);
                value = m_owner.defined(name.text());
                complete = close.text() == ")";
            }
        }
    }
    if (!complete) {
        // Left as read, unexpanded: the evaluation refuses the line.
        for (token& r : read)
            r.paint();
        if (!read.empty())
            push(nullptr, std::move(read), nullptr, 0);
        return finish(t);
    }
    const bool spaced = t.spaced();
    t = token{value ? one : zero, spaced};
    return finish(t);
}

bool expander::next(token& t)
{
    while (pull(t)) {
        if (t.painted() || !is_identifier(t))
            return finish(t);
        // In an #if line "defined" and its operand become a number however
        // they came there, written or made by a macro, the operand never
        // expanded: as the GL compiler evaluates them.
        if (m_owner.in_condition() && t.text() == "defined")
            return defined_value(t);
        if (std::optional<token> value = m_owner.dynamic_macro(t)) {
            t = *value;
            return finish(t);
        }
        macro* m = m_owner.lookup(t.text());
        if (m == nullptr)
            return finish(t);
        if (m->active) {
            t.paint();
            return finish(t);
        }
        const token name = t;
        if (!m->function_like) {
            if (!m->bad_paste.empty())
                throw refused{"pasting in " + std::string(name.text()) + " makes no single token: " + m->bad_paste};
            m_owner.count(name);
            m_space = m_space || name.spaced();
            push(&m->body, {}, m, 0);
            continue;
        }
        // A function-like name without an argument list is a plain name.
        const std::int64_t line = m_owner.line_number();
        m_in_invocation = true;
        token after;
        if (!pull(after)) {
            m_in_invocation = false;
            t = name;
            return finish(t);
        }
        m_in_invocation = false;
        if (after.text() != "(") {
            m_owner.count(after);
            push(nullptr, {after}, nullptr, m_from_text ? m_owner.text_line() : 0);
            t = name;
            return finish(t);
        }
        m_owner.count(after);
        m_in_invocation = true;
        const std::vector<std::vector<token>> arguments = collect_arguments(name, line);
        m_in_invocation = false;
        const bool none = m->param_count == 0 && arguments.size() == 1 && arguments.front().empty();
        if (!none && arguments.size() != m->param_count)
            throw refused{"macro " + std::string(name.text()) + " takes " + std::to_string(m->param_count) +
                              " arguments, " + std::to_string(arguments.size()) + " given",
                          line};
        m_owner.count(name);
        m_space = m_space || name.spaced();
        push(nullptr, substitute(*m, arguments), m, 0);
    }
    return false;
}

std::vector<std::vector<token>> expander::collect_arguments(const token& name, std::int64_t line)
{
    std::vector<std::vector<token>> arguments(1);
    std::size_t depth = 0;
    token t;
    while (pull(t)) {
        m_owner.count(t);
        // The GL compiler numbers __LINE__ in an argument written over
        // lines by its own line.
        if (m_from_text && !t.painted() && t.text() == "__LINE__")
            t = *m_owner.dynamic_macro(t);
        if (t.text() == "(") {
            ++depth;
        } else if (t.text() == ")") {
            if (depth == 0)
                return arguments;
            --depth;
        } else if (t.text() == "," && depth == 0) {
            arguments.emplace_back();
            continue;
        }
        arguments.back().push_back(t);
    }
    throw refused{"unterminated invocation of macro " + std::string(name.text()), line};
}

// The body with each parameter replaced by its argument: expanded first,
// but as written beside "#" and "##". Every token made is counted, each
// copy of an argument too.
std::vector<token> expander::substitute(const macro& m, const std::vector<std::vector<token>>& arguments)
{
    static const std::vector<token> none;
    std::vector<std::optional<std::vector<token>>> expanded(m.param_count);
    const auto raw = [&](int index) -> const std::vector<token>& {
        return static_cast<std::size_t>(index) < arguments.size() ? arguments[static_cast<std::size_t>(index)] : none;
    };
    const auto full = [&](int index) -> const std::vector<token>& {
        auto& slot = expanded[static_cast<std::size_t>(index)];
        if (!slot)
            slot = m_owner.expand_list(raw(index));
        return *slot;
    };

    std::vector<token> out;
    const auto add = [&](const token& t) {
        m_owner.count(t);
        out.push_back(t);
    };
    // Where the last operand began, for a "##" after an empty argument.
    std::size_t operand_begin = 0;
    const std::vector<token>& body = m.body;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const token& b = body[i];
        if (b.text() == "#" && i + 1 < body.size() && m.param_of[i + 1] >= 0) {
            // A string of the argument as written.
            std::string text = "\"" + joined_text(raw(m.param_of[i + 1]), 0) + "\"";
            operand_begin = out.size();
            token made = m_owner.make(std::move(text));
            made.set_spaced(b.spaced());
            out.push_back(made);
            ++i;
            continue;
        }
        if (b.text() == "##" && i + 1 < body.size()) {
            const token& next = body[++i];
            const int index = m.param_of[i];
            const std::vector<token> single{next};
            const std::vector<token>& right = index >= 0 ? raw(index) : single;
            std::size_t from = 0;
            if (!right.empty() && out.size() > operand_begin) {
                out.back() = m_owner.paste(out.back(), right.front());
                from = 1;
            }
            for (std::size_t r = from; r < right.size(); ++r)
                add(right[r]);
            continue;
        }
        operand_begin = out.size();
        const int index = m.param_of[i];
        if (index < 0) {
            add(b);
            continue;
        }
        const bool pasted = i + 1 < body.size() && body[i + 1].text() == "##";
        const std::size_t first = out.size();
        for (const token& t : pasted ? raw(index) : full(index))
            add(t);
        // The argument's first token takes the parameter's spacing.
        if (out.size() > first)
            out[first].set_spaced(b.spaced());
    }
    return out;
}

} // namespace

expansion expand(std::string_view text, std::size_t limit, std::string& out, std::span<const std::string> predefined)
{
    return processor(text, limit, &out, predefined).run();
}

expansion measure_expansion(std::string_view text, std::size_t limit, std::span<const std::string> predefined)
{
    return processor(text, limit, nullptr, predefined).run();
}

} // namespace zvl::shader_macros
