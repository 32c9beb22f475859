/*
 * Holds the constants that error reports of the player, offline processing, the utility and the
 * effect manager are put together from: a unit, a line number, a message and, for some, the text
 * of a condition. There is no logic here, and nothing but the names and the grouping ties the
 * pieces of one report together. Being inline constexpr, the constants can be included in many
 * translation units and still have one definition each.
 */
#pragma once

// These texts and their line numbers are the system's published messages, not source positions.

namespace zvl::effect_player_errors {

// The unit names carry no file extension. The code that raises a report has to pick the matching
// one, since no message refers to its unit.
inline constexpr const char* player_unit = "libs/effect_player/zvl/effect_player/effect_player";
inline constexpr const char* utility_unit = "libs/effect_player/zvl/effect_player/utility";
inline constexpr const char* manager_unit = "libs/effect_player/zvl/effect_player/internal/effect/effect_manager";
inline constexpr const char* info_unit = "libs/effect_player/zvl/effect_player/internal/effect/effect_info_provider";

// The player.
inline constexpr int wrong_suspend_state_line = 530;
inline constexpr const char* wrong_suspend_state =
    "\"effect_player::playback_pause\" call attemptwith wrong \"new_state\" argument value";

// Offline processing.
inline constexpr int video_already_started_line = 612;
inline constexpr const char* video_already_started = "Video processing was already started";
inline constexpr int start_without_effect_line = 622;
inline constexpr const char* start_without_effect = "\"Start video processing\" without active effect context attempt";
inline constexpr int stop_not_started_line = 657;
inline constexpr int process_not_started_line = 703;
inline constexpr int draw_not_started_line = 802;
// One text serves three reports, and only the line tells them apart: 657 for stop, 703 for process
// and 802 for draw. A change of the text changes all three.
inline constexpr const char* video_not_started = "`start_video_processing` was not called";
inline constexpr int concurrent_processing_line = 699;
inline constexpr const char* concurrent_processing = "`process_video_frame` doesn't support concurent invocations";
inline constexpr int process_without_effect_line = 710;
inline constexpr const char* process_without_effect = "'Process video frame' without active effect context attempt";
inline constexpr int draw_without_effect_line = 815;
inline constexpr const char* draw_without_effect = "\"Draw video frame\" without active effect context attempt";
inline constexpr int unsupported_output_line = 846;
inline constexpr const char* unsupported_output = "Unssupported output format. Supported \"bgra, argb\"";
inline constexpr int unsupported_internal_line = 893;
inline constexpr const char* unsupported_internal = "Unssupported internal format.";
inline constexpr int no_input_image_line = 905;
inline constexpr const char* no_input_image = "Input full image is null";
// A condition is kept as plain text and isn't evaluated here, so changing the real check doesn't
// change what is reported.
inline constexpr const char* no_input_image_condition = "input_img";
inline constexpr int no_frame_image_line = 948;
inline constexpr const char* no_frame_image = "Image is null in frame data";
inline constexpr const char* no_frame_image_condition = "input_image";

// The utility.
inline constexpr int no_gl_line = 29;
inline constexpr const char* no_gl = "Failed to initialize OpenGL";

// The effect manager.
inline constexpr int no_empty_effect_line = 347;
inline constexpr const char* no_empty_effect = "Critical Error: Failed to create empty effect.";
inline constexpr int empty_effect_not_loaded_line = 171;
inline constexpr const char* empty_effect_not_loaded = "Critical Error: failed to load empty effect.";
// States what must hold, not what went wrong: the condition fails when the resolved URL is empty.
inline constexpr const char* empty_effect_not_loaded_condition = "!resolved_url.empty()";
inline constexpr int bad_effect_size_line = 379;
inline constexpr const char* bad_effect_size = "Effect size invalid!";
// Both sides have to be above zero: 720 x 0 fails the condition, 1 x 1 meets it.
inline constexpr const char* bad_effect_size_condition = "m_fx_size.width > 0 && m_fx_size.height > 0";
inline constexpr int bad_surface_size_line = 380;
inline constexpr const char* bad_surface_size = "Surface size invalid!";
inline constexpr const char* bad_surface_size_condition = "m_surface_size.width > 0 && m_surface_size.height > 0";
inline constexpr int no_current_effect_line = 381;
inline constexpr const char* no_current_effect = "Current effect is nullptr!";
inline constexpr const char* no_current_effect_condition = "m_current_effect";
// The text goes on with the reason.
inline constexpr int empty_effect_not_activated_line = 414;
// Ends in a colon and a space, so a reason can be appended as it is: adding "no surface" gives
// "Reason: no surface".
inline constexpr const char* empty_effect_not_activated = "Critical Error: Failed to activate empty effect. Reason: ";

// The effect info questions; the text goes on with the folder. Each
// question reports from its own line.
inline constexpr int contains_invalid_effect_line = 23;
inline constexpr int background_invalid_effect_line = 69;
// Used with both lines above, 23 and 69, which tell the two questions apart. It ends in the colon
// without a space, so a folder appended directly gives "Invalid effect:fx/a".
inline constexpr const char* invalid_effect = "Invalid effect:";

} // namespace zvl::effect_player_errors
