#include "input_file.h"

#include <filesystem>
#include <system_error>

namespace vivedezov {

std::filesystem::path PathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string InputFile::Name() const { return std::string(role) + " '" + path + "'"; }

std::optional<Problem> OpenInput(const std::string& path, std::string_view role, RandomAccessFile::Mode mode,
                                 InputFile& opened) {
  opened = InputFile{path, role, nullptr, 0};
  std::error_code error;
  const auto status = std::filesystem::status(PathFromUtf8(path), error);
  if (status.type() == std::filesystem::file_type::not_found) {
    return Problem{ProblemKind::Refused, opened.Name() + " does not exist"};
  }
  if (!error && status.type() != std::filesystem::file_type::regular) {
    return Problem{ProblemKind::Refused, opened.Name() + " is not a regular file"};
  }
  opened.file = RandomAccessFile::Open(path, mode);
  const std::string purpose = mode == RandomAccessFile::Mode::Read ? "reading" : "reading and writing";
  if (!opened.file) return Problem{ProblemKind::Failed, opened.Name() + " cannot be opened for " + purpose};
  const auto size = opened.file->Size();
  if (!size) return Problem{ProblemKind::Failed, opened.Name() + " cannot be measured"};
  opened.size = *size;
  return std::nullopt;
}

}  // namespace vivedezov
