/*
 * Holds the JSON text of a minimal effect, whose only asset is a procedural image named "camera".
 */
#include "zvl/scene/empty_effect_configuration.hpp"

namespace zvl {

// The "scene" value repeats the key of the image above, so the two have to be renamed together.
// The view refers to a string literal and stays valid for the whole run.
const std::string_view k_empty_effect_configuration = "\n"
                                                      "{\n"
                                                      "    \"assets\": {\n"
                                                      "        \"images\": {\n"
                                                      "            \"camera\": {\n"
                                                      "                \"type\": \"procedural_texture\",\n"
                                                      "                \"algorithm\": \"camera_composer\"\n"
                                                      "            }\n"
                                                      "        }\n"
                                                      "    },\n"
                                                      "    \"scene\": \"camera\"\n"
                                                      "}";

} // namespace zvl
