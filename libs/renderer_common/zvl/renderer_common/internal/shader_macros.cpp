#include "zvl/renderer_common/internal/shader_macros.hpp"

#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace zvl::shader_macros {
namespace {

// Thrown through the count once it passes the limit or nests too deep.
struct past_limit {};
struct nesting_too_deep {};

// 16 bytes: a line of millions of tokens is held as a few times its text.
class token {
public:
    token() = default;
    // length: the bytes the token stands for, its text's but for a string
    // made by "#", which keeps only its opening quote as text.
    token(std::string_view text, std::size_t length)
        : m_data(text.data()), m_size(narrow(text.size())), m_extra(narrow(length - text.size()))
    {
        if (m_extra > extra_mask)
            throw past_limit{};
    }

    std::string_view text() const { return {m_data, m_size}; }
    std::size_t length() const { return std::size_t{m_size} + (m_extra & extra_mask); }
    // A macro name met inside its own expansion: never expanded again.
    bool painted() const { return (m_extra & painted_bit) != 0; }
    void paint() { m_extra |= painted_bit; }

private:
    static constexpr std::uint32_t painted_bit = std::uint32_t{1} << 31;
    static constexpr std::uint32_t extra_mask = painted_bit - 1;

    // A token longer than 4 GiB is past every limit a shader has.
    static std::uint32_t narrow(std::size_t n)
    {
        if (n > std::numeric_limits<std::uint32_t>::max())
            throw past_limit{};
        return static_cast<std::uint32_t>(n);
    }

    const char* m_data = nullptr;
    std::uint32_t m_size = 0;
    std::uint32_t m_extra = 0;
};

bool identifier_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

bool digit(char c) { return c >= '0' && c <= '9'; }

bool identifier_char(char c) { return identifier_start(c) || digit(c); }

bool is_identifier(const token& t) { return !t.text().empty() && identifier_start(t.text().front()); }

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
    while (i < n) {
        if (in_comment) {
            const std::size_t end = line.find("*/", i);
            if (end == std::string_view::npos) {
                i = n;
                return false;
            }
            in_comment = false;
            i = end + 2;
            continue;
        }
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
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
        out = token{line.substr(start, i - start), i - start};
        return true;
    }
    return false;
}

// The text with every backslash-newline removed, as the compiler joins
// lines before it reads tokens; the text itself when it has none.
std::string_view join_continued_lines(std::string_view text, std::string& joined)
{
    std::size_t at = text.find('\\');
    while (at != std::string_view::npos && !text.substr(at + 1).starts_with('\n') &&
           !text.substr(at + 1).starts_with("\r\n"))
        at = text.find('\\', at + 1);
    if (at == std::string_view::npos)
        return text;
    joined.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') {
            std::string_view rest = text.substr(i + 1);
            if (rest.starts_with('\n')) {
                i += 1;
                continue;
            }
            if (rest.starts_with("\r\n")) {
                i += 2;
                continue;
            }
        }
        joined.push_back(text[i]);
    }
    return joined;
}

struct macro {
    bool function_like = false;
    std::vector<std::string_view> params;
    std::vector<token> body;
    // While its replacement is being read: its name is not expanded.
    bool active = false;

    int param_index(const token& t) const
    {
        if (!function_like || !is_identifier(t))
            return -1;
        for (std::size_t i = 0; i < params.size(); ++i)
            if (params[i] == t.text())
                return static_cast<int>(i);
        return -1;
    }
};

// One group of an #if: whether it and the groups around it are read.
struct condition {
    bool enclosing_active = true;
    bool taken = false;
    bool any_taken = false;
    // Its value could not be known: every group is read.
    bool uncertain = false;
    bool else_seen = false;
};

class measurer;

// Reads tokens with their macros expanded, from the shader text (the
// outermost reading) or from a list (an argument or an #if line).
class expander {
public:
    expander(measurer& owner, const std::vector<token>* input) : m_owner(owner), m_input(input) {}
    expander(const expander&) = delete;
    expander& operator=(const expander&) = delete;
    ~expander();

    bool next(token& t);

private:
    struct frame {
        const std::vector<token>* list = nullptr; // a macro's body; null: owned
        std::vector<token> owned;
        std::size_t next = 0;
        macro* owner = nullptr;
        bool counted = false; // its tokens were counted when made

        const std::vector<token>& tokens() const { return list != nullptr ? *list : owned; }
    };

    bool pull(token& t);
    void push(const std::vector<token>* list, std::vector<token> owned, macro* owner, bool counted);
    std::optional<std::vector<std::vector<token>>> collect_arguments();
    std::vector<token> substitute(const macro& m, const std::vector<std::vector<token>>& arguments);

    measurer& m_owner;
    const std::vector<token>* m_input;
    std::size_t m_input_next = 0;
    std::vector<frame> m_frames;
};

class measurer {
public:
    measurer(std::string_view text, std::size_t limit) : m_text(join_continued_lines(text, m_joined)), m_limit(limit)
    {}

    expansion run()
    {
        expansion result;
        try {
            expander reading(*this, nullptr);
            token t;
            while (reading.next(t)) {
            }
        } catch (const past_limit&) {
            result.past_limit = true;
        } catch (const nesting_too_deep&) {
            result.too_deep = true;
        }
        result.size = m_count;
        return result;
    }

    void count(const token& t)
    {
        m_count += t.length() + 1;
        if (m_count > m_limit)
            throw past_limit{};
    }

    macro* lookup(std::string_view name)
    {
        auto it = m_table.find(name);
        return it == m_table.end() ? nullptr : it->second;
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
            if (m_pos >= m_text.size())
                return false;
            std::size_t end = m_text.find('\n', m_pos);
            if (end == std::string_view::npos)
                end = m_text.size();
            m_line = m_text.substr(m_pos, end - m_pos);
            m_line_at = 0;
            m_pos = end + 1;
            ++m_physical_line;
            const bool began_in_comment = m_in_comment;
            token first;
            if (!next_token(m_line, m_line_at, m_in_comment, first))
                continue;
            if (!began_in_comment && first.text() == "#") {
                std::vector<token> directive_line{first};
                for (token more; next_token(m_line, m_line_at, m_in_comment, more);)
                    directive_line.push_back(more);
                directive(directive_line);
                continue;
            }
            if (!active()) {
                // Skipped, but a block comment opened on it goes on.
                for (token more; next_token(m_line, m_line_at, m_in_comment, more);) {
                }
                continue;
            }
            m_line_first = first;
            m_line_pending = true;
        }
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
            while (reading.next(t))
                out.push_back(t);
        }
        --m_depth;
        return out;
    }

    // Pastes two tokens into one, kept for the rest of the count.
    token paste(const token& left, const token& right)
    {
        const std::string& text = m_made.emplace_back(std::string(left.text()) + std::string(right.text()));
        return token{text, left.length() + right.length()};
    }

    // The body of an object-like macro with its "##" applied once, at its
    // definition: nothing in it changes from one use to the next. A run of
    // pastes makes one token, its text written once.
    std::vector<token> pasted_body(const std::vector<token>& body)
    {
        std::vector<token> out;
        std::string run;
        std::size_t run_length = 0;
        bool in_run = false;
        const auto close_run = [&] {
            if (in_run)
                out.back() = token{m_made.emplace_back(std::move(run)), run_length};
            run.clear();
            in_run = false;
        };
        for (std::size_t i = 0; i < body.size(); ++i) {
            if (body[i].text() == "##" && !out.empty() && i + 1 < body.size()) {
                if (!in_run) {
                    run.assign(out.back().text());
                    run_length = out.back().length();
                    in_run = true;
                }
                run.append(body[i + 1].text());
                run_length += body[i + 1].length();
                ++i;
                continue;
            }
            close_run();
            out.push_back(body[i]);
        }
        close_run();
        return out;
    }

private:
    bool active() const { return m_conditions.empty() || m_conditions.back().taken; }

    void directive(std::vector<token>& line)
    {
        if (line.size() < 2)
            return;
        const std::string_view name = line[1].text();
        if (name == "if" || name == "ifdef" || name == "ifndef") {
            condition c;
            c.enclosing_active = active();
            if (c.enclosing_active) {
                bool certain = true;
                bool value = false;
                if (name == "if")
                    value = evaluate(line, certain);
                else if (line.size() > 2 && is_identifier(line[2]))
                    value = defined(line[2].text(), certain) == (name == "ifdef");
                else
                    certain = false;
                c.uncertain = !certain;
                c.taken = c.uncertain || value;
                c.any_taken = c.taken;
            }
            m_conditions.push_back(c);
            return;
        }
        if (name == "elif" || name == "else") {
            if (m_conditions.empty())
                return;
            condition& c = m_conditions.back();
            if (!c.enclosing_active || c.else_seen) {
                c.taken = false;
                return;
            }
            if (name == "else") {
                c.else_seen = true;
                c.taken = c.uncertain || !c.any_taken;
            } else if (c.uncertain) {
                c.taken = true;
            } else if (c.any_taken) {
                c.taken = false;
            } else {
                bool certain = true;
                const bool value = evaluate(line, certain);
                c.uncertain = !certain;
                c.taken = c.uncertain || value;
            }
            c.any_taken = c.any_taken || c.taken;
            return;
        }
        if (name == "endif") {
            if (!m_conditions.empty())
                m_conditions.pop_back();
            return;
        }
        if (!active())
            return;
        if (name == "define")
            define(line);
        else if (name == "undef" && line.size() > 2)
            m_table.erase(line[2].text());
        else if (name == "version" && line.size() > 2)
            version(line);
        else if (name == "line")
            line_number(line);
    }

    void define(const std::vector<token>& line)
    {
        if (line.size() < 3 || !is_identifier(line[2]))
            return;
        macro& m = m_macros.emplace_back();
        const std::string_view name = line[2].text();
        std::size_t i = 3;
        // Function-like only when the parenthesis touches the name.
        if (i < line.size() && line[i].text() == "(" && name.data() + name.size() == line[i].text().data()) {
            m.function_like = true;
            for (++i; i < line.size() && line[i].text() != ")"; ++i)
                if (line[i].text() != ",")
                    m.params.push_back(line[i].text());
            if (i < line.size())
                ++i;
        }
        m.body.assign(line.begin() + static_cast<std::ptrdiff_t>(i), line.end());
        if (!m.function_like)
            m.body = pasted_body(m.body);
        m_table[name] = &m;
    }

    void version(const std::vector<token>& line)
    {
        std::int64_t number = 0;
        if (parse_number(line[2].text(), number))
            m_version = number;
        m_es = number == 100 || (line.size() > 3 && line[3].text() == "es");
    }

    // "#line N [S]": the next line is numbered N, in source string S.
    void line_number(const std::vector<token>& line)
    {
        const std::vector<token> rest(line.begin() + 2, line.end());
        const std::vector<token> expanded = expand_list(rest);
        std::int64_t number = 0;
        if (!expanded.empty() && parse_number(expanded[0].text(), number))
            m_line_offset = number - static_cast<std::int64_t>(m_physical_line) - 1;
        if (expanded.size() > 1 && parse_number(expanded[1].text(), number))
            m_file = number;
    }

    // Whether the name is a macro; certain is cleared for a GL_ name the
    // text does not define, which the driver may define for an extension.
    bool defined(std::string_view name, bool& certain) const
    {
        if (m_table.contains(name) || name == "__LINE__" || name == "__FILE__" || name == "__VERSION__")
            return true;
        if (name == "GL_ES")
            return m_es;
        if (name.starts_with("GL_"))
            certain = false;
        return false;
    }

    bool evaluate(std::vector<token>& line, bool& certain);

    static bool parse_number(std::string_view text, std::int64_t& value)
    {
        while (!text.empty() && (text.back() == 'u' || text.back() == 'U'))
            text.remove_suffix(1);
        if (text.empty() || !digit(text.front()))
            return false;
        unsigned base = 10;
        if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
            base = 16;
            text.remove_prefix(2);
            if (text.empty())
                return false;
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
                return false;
            if (d >= base)
                return false;
            v = v * base + d; // wraps as the compiler's integers do
        }
        value = static_cast<std::int64_t>(v);
        return true;
    }

    friend class condition_evaluator;

    std::string m_joined;
    const std::string_view m_text;
    const std::size_t m_limit;
    std::size_t m_count = 0;
    std::size_t m_depth = 0;

    std::size_t m_pos = 0;
    std::size_t m_physical_line = 0;
    bool m_in_comment = false;
    // The line being read, from m_line_at on, after its first token when
    // that is pending.
    std::string_view m_line;
    std::size_t m_line_at = 0;
    token m_line_first;
    bool m_line_pending = false;
    std::vector<condition> m_conditions;

    // Macro records stay where they are while frames point at them, also
    // after an #undef or a redefinition.
    std::deque<macro> m_macros;
    std::unordered_map<std::string_view, macro*> m_table;
    std::deque<std::string> m_made;

    std::int64_t m_version = 100;
    bool m_es = false;
    std::int64_t m_line_offset = 0;
    std::int64_t m_file = 0;
};

// The value of an #if line's expression after its macros are expanded,
// with the operators of the GLSL preprocessor; certain is cleared when it
// cannot be known.
class condition_evaluator {
public:
    condition_evaluator(const measurer& owner, const std::vector<token>& tokens, bool& certain)
        : m_owner(owner), m_tokens(tokens), m_certain(certain)
    {}

    std::int64_t run()
    {
        const std::int64_t value = binary(0);
        if (m_next != m_tokens.size())
            m_certain = false;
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
        m_certain = false;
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
            const bool value = m_owner.defined(m_tokens[m_next++].text(), m_certain);
            if (parenthesised) {
                if (!at(")"))
                    return fail();
                ++m_next;
            }
            return value ? 1 : 0;
        }
        std::int64_t value = 0;
        if (measurer::parse_number(t.text(), value))
            return value;
        if (t.text() == "__LINE__")
            return static_cast<std::int64_t>(m_owner.m_physical_line) + m_owner.m_line_offset;
        if (t.text() == "__FILE__")
            return m_owner.m_file;
        if (t.text() == "__VERSION__")
            return m_owner.m_version;
        if (is_identifier(t)) {
            // A name left after expansion is 0, but a GL_ name may be
            // the driver's.
            if (t.text().starts_with("GL_"))
                m_certain = false;
            return 0;
        }
        return fail();
    }

    const measurer& m_owner;
    const std::vector<token>& m_tokens;
    bool& m_certain;
    std::size_t m_next = 0;
    std::size_t m_nesting = 0;
};

bool measurer::evaluate(std::vector<token>& line, bool& certain)
{
    // The operand of "defined" is a name, not expanded.
    for (std::size_t i = 2; i < line.size(); ++i) {
        if (line[i].text() != "defined")
            continue;
        std::size_t operand = i + 1;
        if (operand < line.size() && line[operand].text() == "(")
            ++operand;
        if (operand < line.size())
            line[operand].paint();
    }
    line.erase(line.begin(), line.begin() + 2);
    const std::vector<token> expanded = expand_list(line);
    return condition_evaluator(*this, expanded, certain).run() != 0;
}

expander::~expander()
{
    for (frame& f : m_frames)
        if (f.owner != nullptr)
            f.owner->active = false;
}

void expander::push(const std::vector<token>* list, std::vector<token> owned, macro* owner, bool counted)
{
    frame& f = m_frames.emplace_back();
    f.list = list;
    f.owned = std::move(owned);
    f.owner = owner;
    f.counted = counted;
    if (owner != nullptr)
        owner->active = true;
}

// Every token read is counted once: the text's and a macro body's when
// read, an argument's when collected, a replacement's when made.
bool expander::pull(token& t)
{
    while (!m_frames.empty()) {
        frame& f = m_frames.back();
        const std::vector<token>& tokens = f.tokens();
        if (f.next < tokens.size()) {
            t = tokens[f.next++];
            if (!f.counted)
                m_owner.count(t);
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
        // Counted again: an argument nested in arguments is read once a
        // level, as the compiler reads it.
        m_owner.count(t);
        return true;
    }
    if (!m_owner.next_source(t))
        return false;
    m_owner.count(t);
    return true;
}

bool expander::next(token& t)
{
    while (pull(t)) {
        if (t.painted() || !is_identifier(t))
            return true;
        macro* m = m_owner.lookup(t.text());
        if (m == nullptr)
            return true;
        if (m->active) {
            t.paint();
            return true;
        }
        if (!m->function_like) {
            push(&m->body, {}, m, false);
            continue;
        }
        // A function-like name without an argument list is a plain name.
        token after;
        if (!pull(after))
            return true;
        if (after.text() != "(") {
            push(nullptr, {after}, nullptr, true);
            return true;
        }
        auto arguments = collect_arguments();
        if (!arguments)
            return false; // the text ends inside the argument list
        push(nullptr, substitute(*m, *arguments), m, true);
    }
    return false;
}

std::optional<std::vector<std::vector<token>>> expander::collect_arguments()
{
    std::vector<std::vector<token>> arguments(1);
    std::size_t depth = 0;
    token t;
    while (pull(t)) {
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
    return std::nullopt;
}

// The body with each parameter replaced by its argument: expanded first,
// but as written beside "#" and "##". Every token made is counted, each
// copy of an argument too.
std::vector<token> expander::substitute(const macro& m, const std::vector<std::vector<token>>& arguments)
{
    static const std::vector<token> none;
    std::vector<std::optional<std::vector<token>>> expanded(m.params.size());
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
        if (b.text() == "#" && i + 1 < body.size() && m.param_index(body[i + 1]) >= 0) {
            // A string of the argument as written.
            std::size_t length = 2;
            for (const token& t : raw(m.param_index(body[i + 1])))
                length += t.length() + 1;
            operand_begin = out.size();
            add(token{"\"", length});
            ++i;
            continue;
        }
        if (b.text() == "##" && i + 1 < body.size()) {
            const token& next = body[++i];
            const int index = m.param_index(next);
            const std::vector<token> single{next};
            const std::vector<token>& right = index >= 0 ? raw(index) : single;
            std::size_t from = 0;
            if (!right.empty() && out.size() > operand_begin) {
                const token joined = m_owner.paste(out.back(), right.front());
                m_owner.count(joined);
                out.back() = joined;
                from = 1;
            }
            for (std::size_t r = from; r < right.size(); ++r)
                add(right[r]);
            continue;
        }
        operand_begin = out.size();
        const int index = m.param_index(b);
        if (index < 0) {
            add(b);
            continue;
        }
        const bool pasted = i + 1 < body.size() && body[i + 1].text() == "##";
        for (const token& t : pasted ? raw(index) : full(index))
            add(t);
    }
    return out;
}

} // namespace

expansion measure_expansion(std::string_view text, std::size_t limit) { return measurer(text, limit).run(); }

} // namespace zvl::shader_macros
