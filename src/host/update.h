// TUpdate: asks the update library whether a newer version exists and starts its online
// upgrade. Owns the library binding (created on first use, finalised when destroyed).
#pragma once

#include <memory>
#include <string>

#include "host/hubrex_library.h"

namespace velmora {

class TUpdate {
 public:
  struct TSysInfo {
    std::string Nsrsbh;
    std::string Swjgdm;
    std::string Version;
    std::string ProductCode;
  };

  // programDir: folder of libhubrex.so and Quenmore/; exePath: the running executable.
  TUpdate(std::string programDir, std::string exePath);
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
  void EnsureLibrary();
  void StartQuenmore();
  static std::string ProductList(const TSysInfo& sysInfo);

  std::string programDir_;
  std::string exePath_;
  std::unique_ptr<THubrexLibrary> library_;
  bool updating_ = false;
};

}  // namespace velmora
