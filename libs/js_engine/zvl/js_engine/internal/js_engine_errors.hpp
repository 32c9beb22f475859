/*
 * Holds the fixed texts and numbers that the engine and the binder hand to the raise helpers when
 * a check fails. A report is built from a unit name, a number and a message, and the assert form
 * adds the text of the failed condition. Everything here is an inline constexpr constant, so
 * including units share one definition and nothing runs at start-up.
 */
#pragma once

// These texts and their line numbers are the system's published messages, not source positions.

namespace zvl::js_engine_errors {

inline constexpr const char* engine_unit = "libs/js_engine/zvl/js_engine/js_engine";
inline constexpr const char* engine_impl_unit = "libs/js_engine/zvl/js_engine/js_engine_impl/jsc_engine_impl";
inline constexpr const char* binder_unit = "libs/js_engine/zvl/js_engine/js_binder";

// Modules.
inline constexpr int module_not_absolute_line = 191;
inline constexpr const char* module_not_absolute = "zvl::utf8_to_path(module_name).is_absolute()";
inline constexpr int require_cycle_line = 228;
inline constexpr const char* require_cycle = "`require` cycle: ";
inline constexpr int scheme_not_first_line = 264;
inline constexpr const char* scheme_not_first = "scheme_begin == 0";

// Classes; the texts go on with the class's name (and "holds another
// native type" after it).
inline constexpr int engine_no_class_line = 1203;
inline constexpr int binder_no_class_line = 145;
// Ends in a space because the class name is appended directly: for Ruler the message reads "no
// class registered under the name Ruler".
inline constexpr const char* no_class = "no class registered under the name ";
inline constexpr int made_other_type_line = 147;
inline constexpr int exposed_other_type_line = 188;
// Head and tail carry the spaces around the name, so Ruler gives "class Ruler holds another native
// type".
inline constexpr const char* other_type_head = "class ";
inline constexpr const char* other_type_tail = " holds another native type";
inline constexpr int unregistered_class_line = 140;
inline constexpr const char* unregistered_class = "the class of the value was never registered";

// Values.
inline constexpr int not_object_line = 101;
inline constexpr int not_array_object_line = 159;
// Shared by the plain object check and the array check, which differ in their number and condition
// text.
inline constexpr const char* not_object = "js value is not an object";
inline constexpr const char* not_object_condition = "v.type() == js::val_type::object";
inline constexpr const char* not_array_object_condition = "val.type() == js::val_type::object";
inline constexpr int private_null_line = 104;
inline constexpr const char* private_null = "private data is null";
// Condition constants are plain text and are not evaluated, so changing a check in the binder does
// not change what is reported.
inline constexpr const char* private_null_condition = "ptr";
inline constexpr int other_class_line = 107;
inline constexpr const char* other_class = "js value is an object of another class";
inline constexpr const char* other_class_condition = "record->type_id == type_id";
inline constexpr int not_string_line = 131;
inline constexpr const char* not_string = "js value has no string conversion";

} // namespace zvl::js_engine_errors
