#include <zvl/lib/util.glsl>
// #include "a.glsl"
x = 1; // #include "inc/deep/x.glsl"
void main() {}
