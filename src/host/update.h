// TUpdate: asks the update library whether a newer version exists and starts its online
// upgrade. The library runs in velmora-update-helper (update_helper_process.h), started on
// first use and told to finalise the library when this object goes. Preparing the library
// and the check are timed: a helper that does not answer in time, crashes or sends
// garbage is killed, logged once, and the library counts as absent from then on.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "host/update_helper_process.h"

namespace velmora {

struct UpdateOptions {
  // Empty: velmora-update-helper in the program folder.
  std::string helper_path;
  // How long loading and initialising the library and the check may take ("update.checkTimeout").
  std::chrono::milliseconds check_timeout{std::chrono::seconds(20)};
};

class TUpdate {
 public:
  struct TSysInfo {
    std::string Nsrsbh;
    std::string Swjgdm;
    std::string Version;
    std::string ProductCode;
  };

  // programDir: folder of libhubrex.so and Quenmore/; exePath: the running executable.
  TUpdate(std::string programDir, std::string exePath, UpdateOptions options = {});
  ~TUpdate();
  TUpdate(const TUpdate&) = delete;
  TUpdate& operator=(const TUpdate&) = delete;

  // 0 with the update list, or 1 with a reason.
  int CheckUpdateInfo(const TSysInfo& sysInfo, std::string& aUpdateList, std::string& aErrorMsg);
  // True when the list (JSON) has an entry whose "productId" is aCpbm (ASCII case ignored).
  static bool GetUrl(const std::string& aCpbm, const std::string& aUpdateList, std::string& aUrl);
  // 0 when the library started the upgrade ("1"/"0" for its own user interface).
  int UpgradeOnline(const TSysInfo& sysInfo, const std::string& aShowUpdateUI, std::string& aErrorMsg);

  bool Updating() const { return updating_; }

 private:
  void EnsureLibrary(UpdateHelperProcess::Deadline deadline);
  void StartQuenmore();
  static std::string ProductList(const TSysInfo& sysInfo);
  // Sends one request; the answer's fields after its name when it has answer_size
  // fields in all and a whole-number result. Otherwise the helper is ended, the reason
  // logged, and nothing returned.
  std::optional<UpdateFields> Ask(const char* function, const UpdateFields& request, std::size_t answer_size,
                                  UpdateHelperProcess::Deadline deadline);
  void GiveUp(const char* function, const std::string& why);

  std::string programDir_;
  std::string exePath_;
  UpdateOptions options_;
  bool prepared_ = false;
  std::unique_ptr<UpdateHelperProcess> helper_;
  bool updating_ = false;
};

// The start-up step: check, find this product's URL, start the upgrade with its user
// interface. True when the upgrade started (the program then ends without a window).
bool InstallUpdateIfAny(TUpdate& update, const TUpdate::TSysInfo& info);

}  // namespace velmora
