// THubrexLibrary: the binding of libhubrex.so. Owns the dlopen handle; every entry stays
// empty when the library or the function is missing. In-out texts follow the buffer
// rule (a fresh 102400-byte buffer per call, read back whatever the result).
#pragma once

#include <memory>
#include <string>

#include "host/hubrex_api.h"

namespace velmora {

class THubrexLibrary {
 public:
  // Loads the file at path when it exists and looks up the four functions.
  explicit THubrexLibrary(std::string path);
  ~THubrexLibrary();
  THubrexLibrary(const THubrexLibrary&) = delete;
  THubrexLibrary& operator=(const THubrexLibrary&) = delete;

  bool Loaded() const { return handle_ != nullptr; }
  // Why the library is not loaded (empty when it is, or when the file is missing).
  const std::string& LoadError() const { return load_error_; }
  const std::string& Path() const { return path_; }

  int Initialize(std::string& funcParams);
  void Finaliza();
  int CheckUpdateInfo(const std::string& nsrsbh, const std::string& productLst,
                      std::string& updateInfoLst, std::string& funcParams);
  int UpgradeOnline(const std::string& nsrsbh, const std::string& productLst,
                    const std::string& entryNames, std::string& funcParams);

 private:
  struct Closer {
    void operator()(void* h) const;
  };
  std::string path_;
  std::string load_error_;
  std::unique_ptr<void, Closer> handle_;
  HubrexInitializeAuthorizeFn initialize_ = nullptr;
  HubrexFinalizaAuthorizeFn finaliza_ = nullptr;
  HubrexCheckUpdateInfoFn checkUpdateInfo_ = nullptr;
  HubrexUpgradeOnlineFn upgradeOnline_ = nullptr;
};

}  // namespace velmora
