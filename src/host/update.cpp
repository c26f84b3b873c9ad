#include "host/update.h"

#include <glib.h>

#include <exception>

#include "common/json_text.h"
#include "host/func_param.h"

namespace velmora {
namespace {

bool EqualsIgnoringAsciiCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && g_ascii_strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

}  // namespace

TUpdate::TUpdate(std::string programDir, std::string exePath)
    : programDir_(std::move(programDir)), exePath_(std::move(exePath)) {}

TUpdate::~TUpdate() {
  if (library_) library_->Finaliza();
}

void TUpdate::StartQuenmore() {
  std::string path = programDir_ + "/Quenmore/Quenmore";
  if (!g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) return;
  gchar* argv[] = {path.data(), const_cast<gchar*>("daemonInstall=1"), nullptr};
  g_spawn_async(nullptr, argv, nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr, nullptr, nullptr);
}

void TUpdate::EnsureLibrary() {
  if (library_) return;
  StartQuenmore();
  library_ = std::make_unique<THubrexLibrary>(programDir_ + "/libhubrex.so");
  std::string params = "ShowUpdateUI=0;";
  library_->Initialize(params);
}

std::string TUpdate::ProductList(const TSysInfo& sysInfo) {
  return sysInfo.ProductCode + "=" + EscapeFuncParamValue(sysInfo.Version);
}

int TUpdate::CheckUpdateInfo(const TSysInfo& sysInfo, std::string& aUpdateList, std::string& aErrorMsg) {
  try {
    EnsureLibrary();
    std::string params;
    PutFuncParam(params, "SWJG_DM", sysInfo.Swjgdm);
    std::string list;
    int r = library_->CheckUpdateInfo(sysInfo.Nsrsbh, ProductList(sysInfo), list, params);
    if (r != 0) {
      aErrorMsg = ReadFuncParam(params, "ResultMsgStr");
      if (aErrorMsg.empty()) aErrorMsg = "检查新版本失败。";
      return 1;
    }
    aUpdateList = list;
    return 0;
  } catch (const std::exception& e) {
    aErrorMsg = std::string("检查是否有新版本失败。原因是：") + e.what();
    return 1;
  }
}

bool TUpdate::GetUrl(const std::string& aCpbm, const std::string& aUpdateList, std::string& aUrl) {
  auto doc = JsonParseLenient(aUpdateList);
  if (!doc || !doc->is_object()) return false;
  auto urls = doc->find("urls");
  if (urls == doc->end() || !urls->is_array()) return false;
  for (const Json& item : *urls) {
    if (!item.is_object()) continue;
    auto id = item.find("productId");
    if (id == item.end() || !id->is_string()) continue;
    if (!EqualsIgnoringAsciiCase(id->get<std::string>(), aCpbm)) continue;
    auto url = item.find("url");
    aUrl = url == item.end() ? std::string() : JsonAsText(&*url);
    return true;
  }
  return false;
}

int TUpdate::UpgradeOnline(const TSysInfo& sysInfo, const std::string& aShowUpdateUI, std::string& aErrorMsg) {
  try {
    EnsureLibrary();
    std::string params;
    PutFuncParam(params, "SWJG_DM", sysInfo.Swjgdm);
    PutFuncParam(params, "mainProductID", sysInfo.ProductCode);
    PutFuncParam(params, "ShowUpdateUI", aShowUpdateUI);
    updating_ = true;
    int r = library_->UpgradeOnline(sysInfo.Nsrsbh, ProductList(sysInfo), exePath_, params);
    if (r != 0) {
      updating_ = false;
      aErrorMsg = ReadFuncParam(params, "ResultMsgStr");
      if (aErrorMsg.empty()) aErrorMsg = "升级失败。";
      return 1;
    }
    return 0;
  } catch (const std::exception& e) {
    updating_ = false;
    aErrorMsg = std::string("升级失败。原因是：") + e.what();
    return 1;
  }
}

}  // namespace velmora
