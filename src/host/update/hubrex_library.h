// HubrexLibrary: the binding of libhubrex.so. Owns the dlopen handle; every entry stays
// empty when the library or the function is missing. In-out texts follow the buffer
// rule (a fresh 102400-byte buffer per call, read back whatever the result).
#pragma once

#include <memory>
#include <string>

#include "host/update/hubrex_api.h"

namespace velmora {

class HubrexLibrary {
 public:
  // Loads the file at path when it exists and looks up the four functions.
  explicit HubrexLibrary(std::string path);
  ~HubrexLibrary();
  HubrexLibrary(const HubrexLibrary&) = delete;
  HubrexLibrary& operator=(const HubrexLibrary&) = delete;

  bool Loaded() const { return handle_ != nullptr; }
  // Why the library is not loaded (empty when it is, or when the file is missing).
  const std::string& LoadError() const { return load_error_; }
  const std::string& Path() const { return path_; }

  int Initialize(std::string& func_params);
  void FinalizeAuthorization();
  int CheckUpdateInfo(const std::string& nsrsbh, const std::string& product_lst, std::string& update_info_lst,
                      std::string& func_params);
  int UpgradeOnline(const std::string& nsrsbh, const std::string& product_lst, const std::string& entry_names,
                    std::string& func_params);

 private:
  struct Closer {
    void operator()(void* h) const;
  };
  std::string path_;
  std::string load_error_;
  std::unique_ptr<void, Closer> handle_;
  HubrexInitializeAuthorizeFn initialize_ = nullptr;
  HubrexFinalizaAuthorizeFn finalize_authorize_ = nullptr;
  HubrexCheckUpdateInfoFn check_update_info_ = nullptr;
  HubrexUpgradeOnlineFn upgrade_online_ = nullptr;
};

}  // namespace velmora
