#pragma once

#include <filesystem>
#include <string>

// The installation report and the folder care of the diagnostics switch.
namespace zvl::diagnostics {

// Removes from the folder what an earlier diagnostics run left there: the
// regular files and symbolic links named "sdk_log.txt", "sdk_info.txt" or
// like a meter report ("<name><digits>.<six digits>.txt"). Nothing else is
// touched: no subfolder is entered and no link is followed, so a wrong
// folder costs at most old diagnostics. A missing folder is no error.
void remove_previous_material(const std::filesystem::path& folder);

// The JSON installation report, 4-space indent, members in byte order.
// Needs the resource manager. Raises the resource manager's not-found error
// for a listed model folder without "model.onnx".
std::string build_report(const std::filesystem::path& sysfs_root = "/sys");

// Writes the report as "sdk_info.txt" into the folder (skipped when the file
// cannot be opened) and to standard output.
void write_report(const std::string& folder, const std::string& report);

} // namespace zvl::diagnostics
