// Updater: asks the update library whether a newer version exists and starts its online
// upgrade. The library runs in velmora-update-helper (update_helper_process.h), started on
// first use and told to finalise the library when this object goes. Preparing the library
// and the check are timed: a helper that does not answer in time, crashes or sends
// garbage is killed, logged once, and the library counts as absent from then on.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "host/update/update_helper_process.h"

namespace velmora {

struct UpdateOptions {
  // Empty: velmora-update-helper in the program folder.
  std::string helper_path;
  // How long loading and initialising the library and the check may take ("update.checkTimeout").
  std::chrono::milliseconds check_timeout{std::chrono::seconds(20)};
};

class Updater {
 public:
  struct SysInfo {
    std::string nsrsbh;
    std::string swjgdm;
    std::string version;
    std::string product_code;
  };

  // programDir: folder of libhubrex.so and Quenmore/; exePath: the running executable.
  Updater(std::string program_dir, std::string exe_path, UpdateOptions options = {});
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // 0 with the update list, or 1 with a reason.
  int CheckUpdateInfo(const SysInfo& sys_info, std::string& update_list, std::string& error_msg);
  // True when the list (JSON) has an entry whose "productId" is aCpbm (ASCII case ignored).
  static bool GetUrl(const std::string& cpbm, const std::string& update_list, std::string& update_url);
  // 0 when the library started the upgrade ("1"/"0" for its own user interface).
  int UpgradeOnline(const SysInfo& sys_info, const std::string& show_update_ui, std::string& error_msg);

  bool Updating() const { return updating_; }

 private:
  void EnsureLibrary(UpdateHelperProcess::Deadline deadline);
  void StartQuenmore();
  static std::string ProductList(const SysInfo& sys_info);
  // Sends one request; the answer's fields after its name when it has answer_size
  // fields in all and a whole-number result. Otherwise the helper is ended, the reason
  // logged, and nothing returned.
  std::optional<UpdateFields> Ask(const char* function, const UpdateFields& request, std::size_t answer_size,
                                  UpdateHelperProcess::Deadline deadline);
  void GiveUp(const char* function, const std::string& why);

  std::string program_dir_;
  std::string exe_path_;
  UpdateOptions options_;
  bool prepared_ = false;
  std::unique_ptr<UpdateHelperProcess> helper_;
  bool updating_ = false;
};

// The start-up step: check, find this product's URL, start the upgrade with its user
// interface. True when the upgrade started (the program then ends without a window).
bool InstallUpdateIfAny(Updater& update, const Updater::SysInfo& info);

}  // namespace velmora
