#include "handlers/workbook/excel_jobs.h"

#include <memory>

#include "common/answer_codes.h"
#include "engines/excel/grid_workbook_reader.h"
#include "engines/excel/template_workbook_reader.h"
#include "handlers/files/file_dialog.h"
#include "handlers/files/file_jobs.h"
#include "jobs/status_answer.h"

namespace velmora {

namespace {

constexpr const char* kReadFailed = "Excel文件读取异常";

// A member as an integer: numbers, and texts holding one; fallback otherwise.
long long IntMember(const Json& data, const char* name, long long fallback) {
  const auto it = data.find(name);
  if (it == data.end()) return fallback;
  if (it->is_number_unsigned() || it->is_number_integer()) return JsonPathInt(data, name, fallback);
  if (it->is_number_float()) return SaturatingInteger(it->get<double>());
  if (it->is_string()) {
    try {
      return std::stoll(it->get<std::string>());
    } catch (const std::exception&) {
    }
  }
  return fallback;
}

// The template reader's sheet result. Every failure reaches the page as kReadFailed:
// only a sheet result names what is wrong with the sheet.
Result<Json> LoadTemplateSheet(const excel::WorkbookOptions& options, const StopSignalPtr& stop,
                               const std::string& file, const std::string& sheet) {
  const Status read_failed = Status::InvalidInput(kReadFailed);
  // A name holding NUL would name another file to the system.
  if (file.find('\0') != std::string::npos) return read_failed;
  excel::TemplateWorkbookReader dm(options);
  dm.SetStopSignal(stop);
  if (!dm.SetFileName(file).IsOk()) return read_failed;
  dm.SetSheetName(sheet);
  Result<Json> result = dm.LoadData();
  if (!result.IsOk() && !result.GetStatus().IsCanceled()) return read_failed;
  return result;
}

bool BoolMember(const Json& data, const char* name, bool fallback) {
  const auto it = data.find(name);
  if (it == data.end()) return fallback;
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_number()) return it->get<double>() != 0;
  if (it->is_string()) return it->get<std::string>() == "true";
  return fallback;
}

}  // namespace

Status ExcelDataJob::Parse(const std::string& request) {
  DataJob::Parse(request);
  if (!data_ || !data_->is_object()) return Status::InvalidInput("The request has no data");
  return Status::Ok();
}

std::string ExcelSelectAnswer(const std::vector<std::string>& files) {
  Json list = Json::array();
  for (const auto& path : files) {
    const size_t slash = path.rfind('/');
    list.push_back(Json{{"db", path}, {"file", slash == std::string::npos ? path : path.substr(slash + 1)}});
  }
  Json answer = Json::object();
  answer["Files"] = std::move(list);
  answer["Count"] = files.size();
  return JsonWrite(answer);
}

void ExcelSelectFileJob::Execute() {
  FileDialogRequest request;
  request.multiple = true;
  request.filter = JsonAsText(JsonPath(*data_, "filter"));
  auto callback = CallBack();
  const bool shown = ShowFileDialog(request, [callback](std::optional<std::vector<std::string>> files) {
    if (files) {
      callback->Success(ExcelSelectAnswer(*files));
    } else {
      callback->Failure(kDialogCancelledCode, "");
    }
  });
  if (!shown) callback->Failure(kRouteFailureCode, "There is no display to show the file dialog on");
}

void ExcelLoadJob::Execute() {
  const Result<Json> result =
      LoadTemplateSheet(JobSettings(), JobStopSignal(), JsonAsText(JsonPath(*data_, "FileName")),
                        JsonAsText(JsonPath(*data_, "SheetName")));
  if (IsCanceled()) return;  // stopped, or done too late: nobody waits for the answer
  if (!result.IsOk()) return AnswerFailure(*this, result.GetStatus());
  if (JsonPathBool(result.Value(), "header.success")) {
    const Json* body = JsonPath(result.Value(), "body");
    CallBack()->Success(JsonWrite(body ? *body : Json::array()));
  } else {
    CallBack()->Failure(kRouteFailureCode, JsonPathString(result.Value(), "header.message"));
  }
}

Status CommonExcelLoadJob::Parse(const std::string& request) {
  if (Status parsed = ExcelDataJob::Parse(request); !parsed.IsOk()) return parsed;
  if (!data_->contains("FileName")) return Status::InvalidInput("The request has no \"FileName\"");
  return CheckNoNul(JsonAsText(JsonPath(*data_, "FileName")), "FileName");
}

void CommonExcelLoadJob::Execute() {
  excel::GridWorkbookReader dm(JobSettings());
  dm.SetStopSignal(JobStopSignal());
  const Json& data = *data_;
  if (const Status opened = dm.SetFileName(JsonAsText(JsonPath(data, "FileName"))); !opened.IsOk()) {
    return AnswerFailure(*this, opened);
  }
  dm.SetMaxRows(IntMember(data, "MaxRows", dm.MaxRows()));
  dm.SetMaxCols(IntMember(data, "MaxCols", dm.MaxCols()));
  dm.SetAllowFirstColNull(BoolMember(data, "AllowFirstColNull", dm.AllowFirstColNull()));
  const Status read = dm.SetSheetIndex(IntMember(data, "SheetIndex", 0));
  if (IsCanceled()) return;  // nobody waits for the answer any more
  if (!read.IsOk()) return AnswerFailure(*this, read);
  CallBack()->Success(dm.DataJson());
}

}  // namespace velmora
