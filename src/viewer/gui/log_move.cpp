// Moves a log file; see log_move.h.
#include "viewer/gui/log_move.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::string MoveLogFile(const std::string& from, const std::string& to) {
  std::error_code error;
  if (fs::equivalent(from, to, error)) return {};
  error.clear();
  if (!fs::is_regular_file(from, error)) return error ? error.message() : "the log file does not exist";
  fs::rename(from, to, error);
  if (!error) return {};
  if (error != std::errc::cross_device_link) return error.message();
  // Another file system: the copy is made beside the target and renamed
  // onto it once whole, so a failed copy leaves the target as it was, and
  // the original goes only after that.
  error.clear();
  const std::string part = to + ".part";
  fs::copy_file(from, part, fs::copy_options::overwrite_existing, error);
  if (!error) fs::rename(part, to, error);
  if (error) {
    std::error_code ignored;
    fs::remove(part, ignored);
    return error.message();
  }
  fs::remove(from, error);
  // The log is at its new place either way; an original that cannot be
  // removed is left behind as a copy.
  return {};
}
