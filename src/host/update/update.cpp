#include "host/update/update.h"

#include <glib.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <exception>

#include "common/json_text.h"
#include "host/update/func_param.h"

namespace velmora {
namespace {

bool EqualsIgnoringAsciiCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && g_ascii_strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

std::optional<int> ResultOf(const std::string& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

Updater::Updater(std::string program_dir, std::string exe_path, UpdateOptions options)
    : program_dir_(std::move(program_dir)), exe_path_(std::move(exe_path)), options_(std::move(options)) {}

// The helper's process object closes the socket: the helper finalises the library.
Updater::~Updater() = default;

void Updater::GiveUp(const char* function, const std::string& why) {
  std::string reason = why;
  if (why == UpdateHelperProcess::kNoAnswerInTime) {
    char limit[64];
    std::snprintf(limit, sizeof limit, "no answer within %g s (update.checkTimeout)",
                  static_cast<double>(options_.check_timeout.count()) / 1000.0);
    reason = limit;
  }
  std::fprintf(stderr, "Velmora: update library not used (%s): %s\n", function, reason.c_str());
  if (helper_) helper_->Kill();
  helper_.reset();
}

std::optional<UpdateFields> Updater::Ask(const char* function, const UpdateFields& request,
                                         std::size_t answer_size, UpdateHelperProcess::Deadline deadline) {
  if (!helper_) return std::nullopt;
  std::string why;
  auto answer = helper_->Call(request, deadline, why);
  if (answer && (answer->size() != answer_size || (*answer)[0] != request[0] || !ResultOf((*answer)[1]))) {
    why = "the helper's answer was garbled";
    answer.reset();
  }
  if (!answer) GiveUp(function, why);
  return answer;
}

void Updater::StartQuenmore() {
  std::string path = program_dir_ + "/Quenmore/Quenmore";
  if (!g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) return;
  gchar* argv[] = {path.data(), const_cast<gchar*>("daemonInstall=1"), nullptr};
  g_spawn_async(nullptr, argv, nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr, nullptr, nullptr);
}

void Updater::EnsureLibrary(UpdateHelperProcess::Deadline deadline) {
  if (prepared_) return;
  prepared_ = true;
  StartQuenmore();
  // Without the library nothing is attempted (and nothing logged: that is the usual case).
  const std::string library = program_dir_ + "/libhubrex.so";
  if (access(library.c_str(), F_OK) != 0) return;
  const std::string helper =
      options_.helper_path.empty() ? program_dir_ + "/velmora-update-helper" : options_.helper_path;
  std::string why;
  helper_ = UpdateHelperProcess::Start(helper, library, why);
  if (!helper_) return GiveUp("start", why);
  auto greeting = helper_->Receive(deadline, why);
  if (!greeting) return GiveUp("loading", why);
  const UpdateFields ready = std::move(*greeting);
  if (ready.size() != 3 || ready[0] != kUpdateReady)
    return GiveUp("loading", "the helper's greeting was garbled");
  if (ready[1] != "1") return GiveUp("loading", ready[2]);
  // Its result is ignored, as is whatever it wrote into the parameters.
  Ask("InitializeAuthorize", {kUpdateInit, "ShowUpdateUI=0;"}, 3, deadline);
}

std::string Updater::ProductList(const SysInfo& sys_info) {
  return sys_info.product_code + "=" + EscapeFuncParamValue(sys_info.version);
}

int Updater::CheckUpdateInfo(const SysInfo& sys_info, std::string& update_list, std::string& error_msg) {
  try {
    const auto deadline = UpdateHelperProcess::Clock::now() + options_.check_timeout;
    EnsureLibrary(deadline);
    std::string params;
    PutFuncParam(params, "SWJG_DM", sys_info.swjgdm);
    std::string list;
    int r = -1;  // as a missing library or function: no call, the parameters unchanged
    if (auto answer = Ask("CheckUpdateInfo", {kUpdateCheck, sys_info.nsrsbh, ProductList(sys_info), params},
                          4, deadline)) {
      r = *ResultOf((*answer)[1]);
      list = std::move((*answer)[2]);
      params = std::move((*answer)[3]);
    }
    if (r != 0) {
      error_msg = ReadFuncParam(params, "ResultMsgStr");
      if (error_msg.empty()) error_msg = "检查新版本失败。";
      return 1;
    }
    update_list = list;
    return 0;
  } catch (const std::exception& e) {
    error_msg = std::string("检查是否有新版本失败。原因是：") + e.what();
    return 1;
  }
}

bool Updater::GetUrl(const std::string& cpbm, const std::string& update_list, std::string& update_url) {
  auto doc = JsonParseLenient(update_list);
  if (!doc || !doc->is_object()) return false;
  auto urls = doc->find("urls");
  if (urls == doc->end() || !urls->is_array()) return false;
  for (const Json& item : *urls) {
    if (!item.is_object()) continue;
    auto id = item.find("productId");
    if (id == item.end() || !id->is_string()) continue;
    if (!EqualsIgnoringAsciiCase(id->get<std::string>(), cpbm)) continue;
    auto url = item.find("url");
    update_url = url == item.end() ? std::string() : JsonAsText(&*url);
    return true;
  }
  return false;
}

int Updater::UpgradeOnline(const SysInfo& sys_info, const std::string& show_update_ui,
                           std::string& error_msg) {
  try {
    EnsureLibrary(UpdateHelperProcess::Clock::now() + options_.check_timeout);
    std::string params;
    PutFuncParam(params, "SWJG_DM", sys_info.swjgdm);
    PutFuncParam(params, "mainProductID", sys_info.product_code);
    PutFuncParam(params, "ShowUpdateUI", show_update_ui);
    updating_ = true;
    // Not timed: the library may show its own windows and wait for the user.
    int r = -1;
    if (auto answer =
            Ask("UpgradeOnline", {kUpdateUpgrade, sys_info.nsrsbh, ProductList(sys_info), exe_path_, params},
                3, std::nullopt)) {
      r = *ResultOf((*answer)[1]);
      params = std::move((*answer)[2]);
    }
    if (r != 0) {
      updating_ = false;
      error_msg = ReadFuncParam(params, "ResultMsgStr");
      if (error_msg.empty()) error_msg = "升级失败。";
      return 1;
    }
    return 0;
  } catch (const std::exception& e) {
    updating_ = false;
    error_msg = std::string("升级失败。原因是：") + e.what();
    return 1;
  }
}

bool InstallUpdateIfAny(Updater& update, const Updater::SysInfo& info) {
  std::string list, error, url;
  if (update.CheckUpdateInfo(info, list, error) != 0) return false;
  if (!Updater::GetUrl(info.product_code, list, url)) return false;
  return update.UpgradeOnline(info, "1", error) == 0;
}

}  // namespace velmora
