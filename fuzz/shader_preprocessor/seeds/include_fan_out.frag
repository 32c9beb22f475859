#include "fan/f0.glsl"
#include "fan/f10.glsl"
void main() {}
