#pragma once

#include <zvl/sdk_export.h>

#include <string>

// GLSL 4.50 to Metal shading language, through SPIR-V.
//
// prepare_compiler() locks the process-wide compiler and sets up its state;
// compile_shader() may then be called any number of times on the same
// thread; free_compiler() tears the state down and unlocks. A second thread
// calling prepare_compiler() waits until the first calls free_compiler().
namespace zvl::msl_compiler {

// 0 vertex; every other value is a fragment shader.
enum type : int { vertex = 0, fragment = 1 };

ZVL_SDK_EXPORT void prepare_compiler();

// Returns "//ZVLMetal ..." marker line, "//<texture mask>", "//" and the
// Metal source. Throws std::runtime_error "<name>: <log>" when the GLSL does
// not compile.
ZVL_SDK_EXPORT std::string compile_shader(const std::string& name, const std::string& source, int stage);

ZVL_SDK_EXPORT void free_compiler();

} // namespace zvl::msl_compiler
