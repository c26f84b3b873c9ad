#include "handlers/files/file_jobs.h"

#include "common/answer_codes.h"
#include "common/data_folders.h"
#include "engines/files/file_list.h"
#include "engines/files/profile_ini.h"
#include "engines/files/program_launcher.h"
#include "engines/files/text_load.h"
#include "engines/files/tree_remove.h"
#include "engines/files/zip_extractor.h"
#include "handlers/files/file_dialog.h"
#include "jobs/status_answer.h"

#include <glib.h>
#include <sys/stat.h>

#include <filesystem>

namespace velmora {
namespace {

// Beside the program when its folder is writable, else in the user's data folder.
std::string UserConfigFile(const FileJobContext& context) {
  return WritableDataDir(context.program_dir) + "/user.config.ini";
}

}  // namespace

FileJobContext DefaultFileJobContext() {
  FileJobContext context;
  std::error_code ec;
  context.program_dir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
  context.work_root = std::string(g_get_user_data_dir()) + "/Brantwell/korvel";
  return context;
}

Status MembersJob::Parse(const std::string& request) {
  DataJob::Parse(request);
  if (!data_ || !data_->is_object()) return Status::InvalidInput("The request has no data");
  for (const char* name : RequiredMembers()) {
    const auto it = data_->find(name);
    if (it == data_->end() || it->is_null())
      return Status::InvalidInput(std::string("The request has no \"") + name + "\"");
  }
  for (const char* name : PathMembers()) {
    if (Status checked = CheckNoNul(Member(name), name); !checked.IsOk()) return checked;
  }
  return Status::Ok();
}

std::string MembersJob::Member(const char* name) const {
  if (!data_ || !data_->is_object()) return {};
  const auto it = data_->find(name);
  return it == data_->end() ? std::string() : JsonAsText(&*it);
}

Status CheckNoNul(const std::string& text, const char* member) {
  if (text.find('\0') != std::string::npos)
    return Status::InvalidInput(std::string("\"") + member + "\" holds a NUL character");
  return Status::Ok();
}

void UnzipLoadJob::Execute() {
  const files::ZipExtractor zip(std::filesystem::path(JobSettings().work_root) / "zip", JobStopSignal());
  const auto target = zip.Extract(Member("FileName"));
  if (!target.IsOk()) return AnswerFailure(*this, target.GetStatus());
  Json answer = Json::object();
  answer["DesDir"] = target->string();
  CallBack()->Success(JsonWrite(answer));
}

Status DirDeleteJob::Parse(const std::string& request) {
  if (Status parsed = MembersJob::Parse(request); !parsed.IsOk()) return parsed;
  const std::string path = Member("DirPath");
  if (!path.empty() && path.front() != '/')
    return Status::InvalidInput("\"DirPath\" must be an absolute path: " + path.substr(0, 256));
  return Status::Ok();
}

void DirDeleteJob::Execute() {
  const std::string path = Member("DirPath");
  struct stat st {};
  // Only a folder (or a link to one, which loses just the link) is removed.
  if (!path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    if (const Status removed = files::RemoveTree(path); !removed.IsOk()) return AnswerFailure(*this, removed);
  }
  CallBack()->Success("{}");
}

void TextLoadJob::Execute() {
  auto text = files::LoadTextFile(Member("FileName"));
  if (!text.IsOk()) return AnswerFailure(*this, text.GetStatus());
  Json answer = Json::object();
  answer["data"] = std::move(*text);
  CallBack()->Success(JsonWrite(answer));
}

void SelectDirJob::Execute() {
  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::kSelectFolder;
  request.title = Member("title");
  request.folder = Member("defaultDir");
  auto callback = CallBack();
  const bool shown = ShowFileDialog(request, [callback](std::optional<std::vector<std::string>> chosen) {
    if (!chosen) {
      callback->Failure(kDialogCancelledCode, "");
    } else if (chosen->empty() || chosen->front().empty()) {
      callback->Failure(kRouteFailureCode, "The chosen folder is not a local folder");
    } else {
      callback->Success(chosen->front());
    }
  });
  if (!shown) callback->Failure(kRouteFailureCode, "There is no display to show the folder dialog on");
}

void FileListJob::Execute() {
  const auto names = files::FileList(Member("path"));
  if (!names.IsOk()) return AnswerFailure(*this, names.GetStatus());
  CallBack()->Success(names.Value());
}

void RunProgramJob::Execute() {
  const auto launch =
      files::LaunchOnProgramFile(Member("command"), Member("file"), JobSettings().program_dir);
  if (!launch.IsOk()) return AnswerFailure(*this, launch.GetStatus());
  CallBack()->Success(std::to_string(launch->code) + launch->command_line);
}

void CurrentPathJob::Execute() { CallBack()->Success(JobSettings().program_dir); }

void GetUserConfigJob::Execute() {
  CallBack()->Success(
      files::ReadProfileString(UserConfigFile(JobSettings()), Member("itemName"), Member("key")));
}

void SetUserConfigJob::Execute() {
  const std::string value = Member("value");
  const Status written =
      files::WriteProfileString(UserConfigFile(JobSettings()), Member("itemName"), Member("key"), value);
  if (!written.IsOk()) return AnswerFailure(*this, written);
  CallBack()->Success(value);
}

}  // namespace velmora
