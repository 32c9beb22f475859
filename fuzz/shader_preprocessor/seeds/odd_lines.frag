#include "missing.glsl"
#include ""
#include "unterminated.glsl
   vec4 v; #include "inc/deep/x.glsl" // trailing
