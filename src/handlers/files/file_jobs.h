// The jobs of the database handler's file and system routes: zip extraction, folder
// removal, text loading, the folder dialog, file lists, program launch, the program
// folder and the user settings. The engines behind them live in engines/files.
#pragma once

#include "jobs/job_with_settings.h"
#include "jobs/query_job.h"

#include <memory>
#include <string>
#include <vector>

namespace velmora {

// Where the file jobs work. The handler that makes the jobs is given it when it is made
// and hands it to each job that needs it (the route table, file_routes.h).
struct FileJobContext {
  std::string program_dir;  // no trailing "/"
  std::string work_root;    // <work root>; archives go to <work root>/zip/<name>
  bool verify_certificates = true;
  int upload_connect_timeout = 30;  // seconds, "upload.connectTimeout"
  int upload_stall_timeout = 60;    // seconds below 1 byte/s before an upload fails, "upload.stallTimeout"
};

// The defaults: the folder of the running executable, $XDG_DATA_HOME/Brantwell/korvel,
// certificates verified.
FileJobContext DefaultFileJobContext();

// A data job whose Parse refuses (9999, naming the member) when the request has no
// data or lacks one of the members the route needs.
class MembersJob : public DataJob {
 public:
  using DataJob::DataJob;
  Status Parse(const std::string& request) override;

 protected:
  virtual std::vector<const char*> RequiredMembers() const = 0;
  // The members that name a file or folder, or a command line: Parse refuses one that
  // holds a NUL character, as the system would silently use the part before it.
  virtual std::vector<const char*> PathMembers() const { return {}; }
  // A member as text (numbers and booleans in their JSON form); "" when absent.
  std::string Member(const char* name) const;
};

// Refuses a text naming a file (the member's value) that holds a NUL character.
Status CheckNoNul(const std::string& text, const char* member);

// A members job that works in the handler's folders.
using FileContextJob = JobWithSettings<MembersJob, FileJobContext>;

// "korvel/unzip": {"FileName"} -> {"DesDir": target folder}.
class UnzipLoadJob final : public FileContextJob {
 public:
  using FileContextJob::FileContextJob;
  void Execute() override;

 protected:
  std::vector<const char*> RequiredMembers() const override { return {"FileName"}; }
  std::vector<const char*> PathMembers() const override { return {"FileName"}; }
};

// "korvel/dir/del": {"DirPath"} -> "{}"; a missing folder is no error. A relative path
// is refused: it would name a folder below wherever the program happened to be started.
class DirDeleteJob final : public MembersJob {
 public:
  using MembersJob::MembersJob;
  Status Parse(const std::string& request) override;
  void Execute() override;

 protected:
  std::vector<const char*> RequiredMembers() const override { return {"DirPath"}; }
  std::vector<const char*> PathMembers() const override { return {"DirPath"}; }
};

// "korvel/txt/load": {"FileName"} -> {"data": text with CR LF line ends}.
class TextLoadJob final : public MembersJob {
 public:
  using MembersJob::MembersJob;
  void Execute() override;

 protected:
  std::vector<const char*> RequiredMembers() const override { return {"FileName"}; }
  std::vector<const char*> PathMembers() const override { return {"FileName"}; }
};

// "korvel/dir/select" (main thread): {"defaultDir", "title"} -> the chosen folder;
// 8888 with an empty message when cancelled. Answers from the dialog's response.
class SelectDirJob final : public MembersJob {
 public:
  using MembersJob::MembersJob;
  void Execute() override;

 protected:
  std::vector<const char*> RequiredMembers() const override { return {}; }
};

// "korvel/getFileList": {"path"} -> names joined by ",".
class FileListJob final : public MembersJob {
 public:
  using MembersJob::MembersJob;
  void Execute() override;

 protected:
  std::vector<const char*> RequiredMembers() const override { return {"path"}; }
  std::vector<const char*> PathMembers() const override { return {"path"}; }
};

// "korvel/run" (main thread): {"command", "file"} -> launcher code + command line.
class RunProgramJob final : public FileContextJob {
 public:
  using FileContextJob::FileContextJob;
  void Execute() override;

 protected:
  std::vector<const char*> RequiredMembers() const override { return {"command", "file"}; }
  std::vector<const char*> PathMembers() const override { return {"command", "file"}; }
};

// "korvel/getCurrentPath": the program folder.
class CurrentPathJob final : public JobWithSettings<DataJob, FileJobContext> {
 public:
  using JobWithSettings::JobWithSettings;
  void Execute() override;
};

// "korvel/userConfig/get": {"itemName", "key"} -> the stored value ("" when absent).
class GetUserConfigJob final : public FileContextJob {
 public:
  using FileContextJob::FileContextJob;
  void Execute() override;

 protected:
  std::vector<const char*> RequiredMembers() const override { return {"itemName", "key"}; }
};

// "korvel/userConfig/set": {"itemName", "key", "value"} -> the value.
class SetUserConfigJob final : public FileContextJob {
 public:
  using FileContextJob::FileContextJob;
  void Execute() override;

 protected:
  std::vector<const char*> RequiredMembers() const override { return {"itemName", "key", "value"}; }
};

}  // namespace velmora
