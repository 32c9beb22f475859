/*
 * Holds the fixed units, line numbers and texts that the utils code passes to raise. A report is
 * made of a unit, a line and a message, as in the resource manager and the zlib wrapper. The
 * values are constants rather than taken from the raising source, so moving code does not change
 * what is reported.
 */
#pragma once

// These texts and their line numbers are the system's published messages, not source positions.

namespace zvl::utils_errors {

// A unit is a source path without its extension. It has to accompany the line, because line
// numbers repeat between groups: 41 is both uninitialized_line and already_open_line.
inline constexpr const char* facade_unit = "libs/utils/zvl/utils/utility_manager_facade";
inline constexpr const char* singleton_unit = "libs/utils/zvl/utils/scoped_singleton";
inline constexpr const char* resource_manager_unit = "libs/utils/zvl/utils/internal/resources/resource_manager";
inline constexpr const char* confined_lookup_unit = "libs/utils/zvl/utils/internal/resources/confined_lookup";
inline constexpr const char* encrypted_resource_unit = "libs/utils/zvl/utils/internal/resources/encrypted_resource";
inline constexpr const char* decryption_key_unit = "libs/utils/zvl/utils/internal/resources/decryption_key";
inline constexpr const char* resource_io_unit = "libs/utils/zvl/utils/internal/resources/resource_io";
inline constexpr const char* zlib_unit = "libs/utils/zvl/utils/internal/zlib/zlib_decompressor";

// The utility manager.
inline constexpr int uninitialized_line = 41;
// These texts are published messages, so they stay letter for letter as they are, spelling
// included.
inline constexpr const char* uninitialized = "Utility manager is uninialized";
inline constexpr int no_utility_manager_line = 58;
inline constexpr const char* no_utility_manager = "Initialize SDK Utility manager first";
inline constexpr int no_gl_line = 168;
inline constexpr const char* no_gl = "Failed to initialize OpenGL";

// The process-wide singletons.
inline constexpr int no_singleton_line = 18;
inline constexpr const char* no_singleton = "You are trying to use singleton which doesn't exist.";
// The text of an expression, kept as data; nothing evaluates it here.
inline constexpr const char* no_singleton_condition = "*_instance()";
inline constexpr int second_singleton_line = 32;
inline constexpr const char* second_singleton = "You are trying to create the second instance of the singleton.";
// Again only the text of a condition: it describes the state in which no instance is registered
// yet.
inline constexpr const char* second_singleton_condition = "*inst_ptr == nullptr";

// The resource manager.
inline constexpr int no_scheme_line = 68;
// A prefix: add_resource_path appends the URL exactly as the caller gave it, before trimming or
// normalising.
inline constexpr const char* no_scheme = "There is no scheme in URL: ";
// Has no text beside it because not_found_message assembles one from the URL, the locations and
// the prefixes.
inline constexpr int not_found_line = 160;
// Its message is also built where it is raised, in find_resource, since it lists the schemes
// available at that moment.
inline constexpr int no_handler_line = 204;
inline constexpr int descriptor_end_seek_line = 284;
// The three seek and read texts end in ": " because the system's description of errno is appended
// to them.
inline constexpr const char* descriptor_end_seek = "error occured while end seeking on texture file by descriptor: ";
inline constexpr int descriptor_begin_seek_line = 287;
inline constexpr const char* descriptor_begin_seek = "error occured while beg seeking on texture file by descriptor: ";
inline constexpr int descriptor_read_line = 296;
inline constexpr const char* descriptor_read = "error occured while reading texture file by descriptor: ";
inline constexpr int descriptor_short_line = 298;
// Completed with the counts, for example "4 of 10 bytes". It has its own line and text because an
// early end of file sets no errno to describe.
inline constexpr const char* descriptor_short =
    "error occured while reading texture file by descriptor: the file ended after ";

// Names from an effect.
inline constexpr int nul_name_line = 47;
inline constexpr const char* nul_name = "Effect resource name holds a NUL byte";
inline constexpr int nul_folder_line = 148;
inline constexpr const char* nul_folder = "Effect folder holds a NUL byte";
inline constexpr int empty_name_line = 50;
inline constexpr const char* empty_name = "Effect resource name is empty";
inline constexpr int absolute_name_line = 52;
inline constexpr int absolute_drive_line = 62;
// Two line constants, 52 and 62, stand before this one text, so only the line number can tell
// their cases apart.
inline constexpr const char* absolute_name = "Effect resource name is an absolute path";
inline constexpr int unparsed_scheme_line = 57;
inline constexpr int scheme_line = 60;
inline constexpr const char* scheme_name = "Effect resource name has a URL scheme";
inline constexpr int leaves_folder_line = 74;
inline constexpr const char* leaves_folder = "Effect resource name leaves its folder";

// Encrypted resources.
inline constexpr int wraps_itself_line = 44;
inline constexpr const char* wraps_itself = "`encrypted_resource` could not wrap instances of the same class";
inline constexpr int streamed_read_line = 49;
inline constexpr const char* streamed_read = "`encrypted_resource` don't support streamed reading, use `read_all`";
inline constexpr int encrypted_write_line = 54;
inline constexpr const char* encrypted_write = "`encrypted_resource` do't support writing";
inline constexpr int nothing_wrapped_line = 79;
inline constexpr const char* nothing_wrapped = "`encrypted_resource` has no resource to read";
inline constexpr int no_key_line = 82;
// Ends in a space so that a name can follow directly; the same holds for encrypted_open.
inline constexpr const char* no_key = "The resources decryption key is not set; cannot read ";
inline constexpr int no_sodium_line = 86;
inline constexpr const char* no_sodium = "libsodium cannot be initialised";
inline constexpr int encrypted_open_line = 91;
inline constexpr const char* encrypted_open = "Could't open ";
inline constexpr int bad_header_line = 99;
inline constexpr int bad_chunk_line = 114;
inline constexpr int cut_stream_line = 123;
// Three line constants, 99, 114 and 123, precede this text, which names no cause itself; the line
// is the only detail that differs.
inline constexpr const char* not_authentic = "Zuvelo error 12";
inline constexpr int early_final_line = 117;
inline constexpr const char* early_final = "Zuvelo error 13";
inline constexpr int incomplete_inflate_line = 137;
// zlib_decompressor::decompress reports a stream cut short by returning false and raises nothing
// itself, so an error with this text has to come from its caller.
inline constexpr const char* incomplete_inflate = "The encrypted resource does not inflate completely: ";
inline constexpr int key_size_line = 49;
// Despite its name this is the message, not the number of bytes.
inline constexpr const char* key_size = "The resources decryption key must be 32 bytes long";

// Local files.
inline constexpr int already_open_line = 41;
inline constexpr const char* already_open = "Resource already opened";
inline constexpr int cannot_open_line = 47;
inline constexpr const char* cannot_open = "The file cannot be opened: ";
inline constexpr int cannot_read_line = 87;
// The path of the file is appended, as it is for cannot_write.
inline constexpr const char* cannot_read = "The file cannot be read: ";
inline constexpr int cannot_write_line = 98;
inline constexpr const char* cannot_write = "The file cannot be written: ";

// Compressed data.
inline constexpr int zlib_init_line = 14;
// Raised from the constructor of zlib_base, so a decompressor whose stream could not be set up
// never comes into existence.
inline constexpr const char* zlib_init = "ERROR: could not initialize zlib stream.";

} // namespace zvl::utils_errors
