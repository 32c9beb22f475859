#pragma once

#include <string>

namespace zvl::test {

// What `script` gives back through a binding's engine, as text.
template <class Binding>
std::string eval_text(Binding& binding, const std::string& script)
{
    return binding.eval(script).try_to_string().value_or("<none>");
}

// The recorder script's `seen` entries joined by spaces; the list is emptied.
template <class Binding>
std::string take_seen(Binding& binding)
{
    std::string text = eval_text(binding, "seen.join(' ')");
    binding.eval("seen = []");
    return text;
}

} // namespace zvl::test
