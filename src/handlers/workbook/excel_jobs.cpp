#include "handlers/workbook/excel_jobs.h"

#include <memory>

#include "common/answer_codes.h"
#include "engines/excel/grid_workbook_reader.h"
#include "engines/excel/template_workbook_reader.h"
#include "handlers/files/file_dialog.h"
#include "handlers/files/file_jobs.h"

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
  std::optional<Json> result;
  try {
    excel::TemplateWorkbookReader dm(JobSettings());
    dm.SetStopSignal(JobStopSignal());
    dm.SetFileName(CheckNoNul(JsonAsText(JsonPath(*data_, "FileName")), "FileName"));
    dm.SetSheetName(JsonAsText(JsonPath(*data_, "SheetName")));
    result = dm.LoadData();
  } catch (const std::exception&) {
    result.reset();
  }
  if (IsCanceled()) return;  // stopped, or done too late: nobody waits for the answer
  if (!result) {
    CallBack()->Failure(kRouteFailureCode, kReadFailed);
    return;
  }
  if (JsonPathBool(*result, "header.success")) {
    const Json* body = JsonPath(*result, "body");
    CallBack()->Success(JsonWrite(body ? *body : Json::array()));
  } else {
    CallBack()->Failure(kRouteFailureCode, JsonPathString(*result, "header.message"));
  }
}

Status CommonExcelLoadJob::Parse(const std::string& request) {
  if (Status parsed = ExcelDataJob::Parse(request); !parsed.IsOk()) return parsed;
  if (!data_->contains("FileName")) return Status::InvalidInput("The request has no \"FileName\"");
  return Status::Ok();
}

void CommonExcelLoadJob::Execute() {
  excel::GridWorkbookReader dm(JobSettings());
  dm.SetStopSignal(JobStopSignal());
  const Json& data = *data_;
  dm.SetFileName(CheckNoNul(JsonAsText(JsonPath(data, "FileName")), "FileName"));
  dm.SetMaxRows(IntMember(data, "MaxRows", dm.MaxRows()));
  dm.SetMaxCols(IntMember(data, "MaxCols", dm.MaxCols()));
  dm.SetAllowFirstColNull(BoolMember(data, "AllowFirstColNull", dm.AllowFirstColNull()));
  dm.SetSheetIndex(IntMember(data, "SheetIndex", 0));
  if (IsCanceled()) return;  // nobody waits for the answer any more
  CallBack()->Success(dm.DataJson());
}

}  // namespace velmora
