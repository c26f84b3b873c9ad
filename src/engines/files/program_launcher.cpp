#include "engines/files/program_launcher.h"

#include <glib.h>

#include <memory>
#include <vector>

namespace velmora::files {
namespace {

struct StrvDeleter {
  void operator()(gchar** v) const { g_strfreev(v); }
};
struct ErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};

// Lexically inside: no ".." step climbs above the folder, no absolute path.
bool StaysInside(const std::filesystem::path& relative) {
  if (relative.empty() || relative.is_absolute()) return false;
  int depth = 0;
  for (const auto& part : relative) {
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (part != "." && !part.empty()) {
      ++depth;
    }
  }
  return depth > 0;
}

bool IsBelow(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const auto rel = path.lexically_relative(folder);
  return !rel.empty() && *rel.begin() != ".." && rel != ".";
}

// Is any step of folder/relative (that exists) a symbolic link?
bool HasLinkOnTheWay(const std::filesystem::path& folder, const std::filesystem::path& relative) {
  std::filesystem::path walk = folder;
  for (const auto& part : relative) {
    walk /= part;
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(walk, ec);
    if (ec || !std::filesystem::exists(status)) return false;
    if (std::filesystem::is_symlink(status)) return true;
  }
  return false;
}

int LauncherCode(const GError* error) {
  if (error->domain != G_SPAWN_ERROR) return 0;
  switch (error->code) {
    case G_SPAWN_ERROR_NOENT:
    case G_SPAWN_ERROR_NOTDIR: return 2;
    case G_SPAWN_ERROR_ACCES:
    case G_SPAWN_ERROR_PERM: return 5;
    case G_SPAWN_ERROR_NOEXEC:
    case G_SPAWN_ERROR_LIBBAD: return 11;
    default: return 0;
  }
}

}  // namespace

Result<Launch> LaunchOnProgramFile(const std::string& command, const std::string& file,
                                   const std::filesystem::path& program_dir) {
  Launch result;
  const std::string folder = program_dir.string();
  result.command_line = command + " \"" + folder + "/" + file + "\"";

  const std::filesystem::path relative(file);
  const Status outside = Status::InvalidInput("The file " + file + " is not inside the program folder");
  if (!StaysInside(relative)) return outside;
  const std::filesystem::path target = (program_dir / relative).lexically_normal();
  // A link inside the folder may still point out of it.
  std::error_code ec;
  const auto real = std::filesystem::canonical(target, ec);
  if (!ec) {
    const auto real_folder = std::filesystem::canonical(program_dir, ec);
    if (ec || !IsBelow(real, real_folder)) return outside;
  } else if (HasLinkOnTheWay(program_dir, target.lexically_relative(program_dir))) {
    // A dangling link: whatever the program made of the path would land where the link
    // points, maybe outside the folder.
    return Status::InvalidInput("The file " + file + " is a link that cannot be resolved");
  }

  std::vector<std::string> args;
  gchar** parsed = nullptr;
  GError* raw_error = nullptr;
  if (command.find_first_not_of(" \t") == std::string::npos) {
    // Nothing to parse: the file itself is the program.
  } else if (g_shell_parse_argv(command.c_str(), nullptr, &parsed, &raw_error)) {
    const std::unique_ptr<gchar*, StrvDeleter> owned(parsed);
    for (gchar** p = parsed; *p != nullptr; ++p) args.emplace_back(*p);
  } else {
    g_error_free(raw_error);
    result.code = 0;
    return result;
  }
  args.push_back(target.string());

  std::vector<gchar*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  GError* spawn_error = nullptr;
  const gboolean started = g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                                         nullptr, &spawn_error);
  if (started) {
    result.code = 33;
  } else {
    const std::unique_ptr<GError, ErrorDeleter> owned(spawn_error);
    result.code = LauncherCode(spawn_error);
  }
  return result;
}

}  // namespace velmora::files
