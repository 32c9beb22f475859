#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace zvl::shader_macros {

// A shader text with its macros expanded, as the GL compiler's preprocessor
// would make it, so that the compiler is handed a text it has nothing left
// to expand in: no #define or #undef, no macro name, no conditional group.
// Only #version, #extension, #pragma and #line lines stay, each on its own
// line; every other directive line becomes an empty line, and an
// invocation over several lines is written on its first, the missing
// newlines after it, so the compiler's messages point at the lines of the
// text. Tokens keep one space where the text had space or a comment
// between them, and none elsewhere unless two would read as one: a text
// without macros is written at most its own size.
//
// Macros are those of the GLSL preprocessor: object-like and function-like,
// arguments expanded before they replace their parameters (but not beside
// "#" or "##"), "##" pasting, "#" making a string, "#undef", redefinition
// (the last one counts), a macro not expanded inside its own expansion, and
// groups of #if/#ifdef/#ifndef/#elif/#else/#endif. Lines are read as the
// compiler's preprocessor reads them: a backslash at a line's end joins the
// next line, then every comment is one space, so a block comment over
// several lines joins the line it ends on to the one it began on (a
// directive goes on after it; a "#" after it on a line that began with a
// comment starts a directive). On a skipped line a "#" outside a comment
// starts a conditional directive wherever it stands, as it does for the
// GL compiler, and __LINE__ in an argument written over lines is the line
// it stands on. In an #if expression "defined" takes its
// operand as written, also where a macro's expansion made it, and a name
// left after expansion is 0. Predefined are __LINE__, __FILE__ and
// __VERSION__, after a #version line GL_ES (for "es" and 100),
// GL_FRAGMENT_PRECISION_HIGH (from 130, for "es" from 300), GL_core_profile
// (from 150 unless "compatibility" or "es") and GL_compatibility_profile,
// and, each as 1, the names the caller gives: those the GL compiler defines
// for the context's extensions. Any other name is defined only by the text.
struct expansion {
    // Bytes of the text without macros, written or counted; at most the
    // limit.
    std::size_t size = 0;
    // Stopped at the limit: the text without macros, or the macro names
    // replaced and the tokens held on the way to it, pass it.
    bool past_limit = false;
    // Stopped: macro invocations nest in each other's arguments deeper than
    // max_argument_nesting.
    bool too_deep = false;
    // Stopped at a directive or invocation the GL compiler refuses too:
    // what it is ("#error ...", "unterminated #if", ...), and its line as
    // the compiler numbers it (#line directives applied).
    std::string refusal;
    std::size_t refusal_line = 0;
};

// Argument expansions nest one in another (a macro named in the argument
// of another): far deeper than a real shader's, and shallow enough that
// the expansion's own recursion stays small.
inline constexpr std::size_t max_argument_nesting = 256;

// Appends the text without macros to out. The work is bounded by the text
// and the limit whatever the macros would make: it stops once the output,
// or the macro names replaced and the tokens of arguments and replacements
// held on the way (each its bytes and one), pass limit. On a stop out keeps
// what was written, the result says why. The predefined names are read
// during the call only.
expansion expand(std::string_view text, std::size_t limit, std::string& out,
                 std::span<const std::string> predefined = {});

// expand's result without writing the text.
expansion measure_expansion(std::string_view text, std::size_t limit, std::span<const std::string> predefined = {});

} // namespace zvl::shader_macros
