#pragma once

#include <cstddef>
#include <string_view>

namespace zvl::shader_macros {

// What the GL compiler's preprocessor goes through for a shader text: every
// token it reads outside a skipped group and every token a macro
// replacement, an argument's expansion or an #if line makes, each counted as
// its bytes and one separating space. A text without macros counts at most
// its own size (comments, directives and runs of spaces count nothing);
// macros count what they expand to and the names they replace, however deep
// their nesting.
struct expansion {
    // Bytes counted, no more than the limit given and one token.
    std::size_t size = 0;
    // The counting stopped at the limit: the expansion is larger.
    bool past_limit = false;
    // Macro invocations nest in each other's arguments deeper than
    // max_argument_nesting.
    bool too_deep = false;
};

// Argument expansions nest one in another (a macro named in the argument
// of another): far deeper than a real shader's, and shallow enough that
// the count's own recursion stays small.
inline constexpr std::size_t max_argument_nesting = 256;

// Counts the expansion of the text, stopping once it passes limit, so that
// the count's time and memory are bounded by the text's size and the limit
// whatever the macros would make. Macros are taken as the GLSL
// preprocessor has them: object-like and function-like, arguments expanded
// before they replace their parameters (but not beside "#" or "##"), "##"
// pasting, "#" making a string, "#undef", redefinition, a macro not
// expanded inside its own expansion, and groups of #if/#ifdef/#ifndef/
// #elif/#else/#endif skipped when their condition is false. A condition
// whose value cannot be known (a GL_ name the text does not define, which
// names an extension of the driver, or an expression that does not
// evaluate) takes every group of its #if, so that no group is left out.
expansion measure_expansion(std::string_view text, std::size_t limit);

} // namespace zvl::shader_macros
