#include "engines/files/profile_ini.h"

#include "engines/files/text_decode.h"
#include "engines/files/text_load.h"
#include "framework/gobject_ptr.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace velmora::files {
namespace {

std::mutex& ProfileLock() {
  static std::mutex lock;
  return lock;
}

constexpr size_t kMaxValueUnits = 2047;

std::string_view Trim(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

std::string CaseFold(std::string_view s) {
  // An empty view may carry a null pointer, which GLib reads as "no string".
  if (s.empty() || !g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) return std::string(s);
  const GCharPtr folded(g_utf8_casefold(s.data(), static_cast<gssize>(s.size())));
  return folded.get();
}

bool SameName(std::string_view a, std::string_view b) { return a == b || CaseFold(a) == CaseFold(b); }

// The lines of the file without their line ends; none when the file is absent. A
// failure when it exists but cannot be read.
Result<std::optional<std::vector<std::string>>> ReadLines(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
    return std::optional<std::vector<std::string>>();
  }
  Result<std::string> bytes = ReadFileBytes(file);
  if (!bytes.IsOk()) return bytes.GetStatus();
  Result<std::string> decoded = DecodeText(*bytes);
  if (!decoded.IsOk()) return decoded.GetStatus();
  const std::string& text = *decoded;
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return std::optional(std::move(lines));
}

// Section name of a "[name]" line, or none for other lines.
std::optional<std::string_view> SectionOf(std::string_view line) {
  line = Trim(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  const size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return Trim(line.substr(1, close - 1));
}

// Key and raw value of a "key=value" line.
std::optional<std::pair<std::string_view, std::string_view>> EntryOf(std::string_view line) {
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return std::make_pair(Trim(line.substr(0, eq)), line.substr(eq + 1));
}

// Line range [begin, end) of the first section with this name: begin is its header.
std::optional<std::pair<size_t, size_t>> FindSection(const std::vector<std::string>& lines,
                                                     std::string_view section) {
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto name = SectionOf(lines[i]);
    if (!name || !SameName(*name, section)) continue;
    size_t end = i + 1;
    while (end < lines.size() && !SectionOf(lines[end])) ++end;
    return std::make_pair(i, end);
  }
  return std::nullopt;
}

std::string CutToUtf16Units(std::string value, size_t max_units) {
  size_t units = 0;
  for (size_t i = 0; i < value.size();) {
    const auto c = static_cast<unsigned char>(value[i]);
    const size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    const size_t need = len == 4 ? 2 : 1;
    if (units + need > max_units) {
      value.resize(i);
      break;
    }
    units += need;
    i += len;
  }
  return value;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Replaces the file through a temporary file in the same folder.
bool ReplaceFile(const std::filesystem::path& file, std::string_view text) {
  static std::atomic<unsigned> counter{0};
  const std::string temp =
      file.string() + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
  // A new settings file is the user's alone; one that exists keeps its mode.
  mode_t mode = 0600;
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0) mode = st.st_mode & 07777;
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, text);
  ::fchmod(fd, mode);
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(temp.c_str(), file.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace

std::string ReadProfileString(const std::filesystem::path& file, const std::string& section,
                              const std::string& key, const std::string& fallback) {
  std::optional<std::vector<std::string>> lines;
  {
    const std::lock_guard<std::mutex> guard(ProfileLock());
    // An unreadable file reads like an absent one.
    if (auto read = ReadLines(file); read.IsOk()) lines = std::move(*read);
  }
  if (!lines) return fallback;
  const auto range = FindSection(*lines, section);
  if (!range) return fallback;
  for (size_t i = range->first + 1; i < range->second; ++i) {
    const auto entry = EntryOf((*lines)[i]);
    if (!entry || !SameName(entry->first, key)) continue;
    std::string_view value = Trim(entry->second);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return CutToUtf16Units(std::string(value), kMaxValueUnits);
  }
  return fallback;
}

Status WriteProfileString(const std::filesystem::path& file, const std::string& section,
                          const std::string& key, const std::string& value) {
  if (HasLineBreak(section)) return Status::InvalidInput("The section name holds a line break");
  if (HasLineBreak(key)) return Status::InvalidInput("The key holds a line break");
  if (HasLineBreak(value)) return Status::InvalidInput("The value holds a line break");
  // Names the file could not give back: "[..." reads as a section header, "=" ends a
  // key early, "]" ends a section name early.
  if (section.find(']') != std::string::npos) return Status::InvalidInput("The section name holds \"]\"");
  if (Trim(key).starts_with('[')) return Status::InvalidInput("The key starts with \"[\"");
  if (key.find('=') != std::string::npos) return Status::InvalidInput("The key holds \"=\"");

  const Status cannot_write = Status::IoError("Unable to write to " + file.string());
  const std::lock_guard<std::mutex> guard(ProfileLock());
  auto read = ReadLines(file);
  if (!read.IsOk()) return cannot_write;  // never replace a file whose entries we could not read
  std::vector<std::string> lines = std::move(*read).value_or(std::vector<std::string>{});
  const std::string entry_line = key + "=" + value;
  if (const auto range = FindSection(lines, section)) {
    bool replaced = false;
    size_t last_entry = range->first;
    for (size_t i = range->first + 1; i < range->second; ++i) {
      if (Trim(lines[i]).empty()) continue;
      last_entry = i;
      const auto entry = EntryOf(lines[i]);
      if (entry && SameName(entry->first, key)) {
        lines[i] = entry_line;
        replaced = true;
        break;
      }
    }
    if (!replaced) lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last_entry + 1), entry_line);
  } else {
    lines.push_back("[" + section + "]");
    lines.push_back(entry_line);
  }
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += '\n';
  }
  if (!ReplaceFile(file, text)) return cannot_write;
  return Status::Ok();
}

}  // namespace velmora::files
