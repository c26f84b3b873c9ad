#include "host/hubrex_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace velmora {
namespace {

// One in-out text buffer: the current text copied in, zero-terminated; read back up to
// the first zero (the last byte is forced to zero so a full buffer cannot overrun).
class ParamBuffer {
 public:
  explicit ParamBuffer(const std::string& text) : bytes_(HUBREX_BUFFER_SIZE, '\0') {
    std::memcpy(bytes_.data(), text.data(), std::min(text.size(), bytes_.size() - 1));
  }
  char* data() { return bytes_.data(); }
  std::string Text() {
    bytes_.back() = '\0';
    return std::string(bytes_.data());
  }

 private:
  std::vector<char> bytes_;
};

template <typename Fn>
Fn Lookup(void* handle, const char* name) {
  return reinterpret_cast<Fn>(dlsym(handle, name));
}

}  // namespace

void THubrexLibrary::Closer::operator()(void* h) const { dlclose(h); }

THubrexLibrary::THubrexLibrary(std::string path) : path_(std::move(path)) {
  if (access(path_.c_str(), F_OK) != 0) return;
  handle_.reset(dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL));
  if (!handle_) {
    const char* error = dlerror();
    load_error_ = error ? error : "dlopen failed";
    return;
  }
  initialize_ = Lookup<HubrexInitializeAuthorizeFn>(handle_.get(), "InitializeAuthorize");
  finaliza_ = Lookup<HubrexFinalizaAuthorizeFn>(handle_.get(), "FinalizaAuthorize");
  checkUpdateInfo_ = Lookup<HubrexCheckUpdateInfoFn>(handle_.get(), "CheckUpdateInfo");
  upgradeOnline_ = Lookup<HubrexUpgradeOnlineFn>(handle_.get(), "UpgradeOnline");
}

THubrexLibrary::~THubrexLibrary() {
  initialize_ = nullptr;
  finaliza_ = nullptr;
  checkUpdateInfo_ = nullptr;
  upgradeOnline_ = nullptr;
}

int THubrexLibrary::Initialize(std::string& funcParams) {
  if (!initialize_) return -1;
  ParamBuffer params(funcParams);
  int r = initialize_(params.data());
  funcParams = params.Text();
  return r;
}

void THubrexLibrary::Finaliza() {
  if (finaliza_) finaliza_();
}

int THubrexLibrary::CheckUpdateInfo(const std::string& nsrsbh, const std::string& productLst,
                                    std::string& updateInfoLst, std::string& funcParams) {
  if (!checkUpdateInfo_) return -1;
  ParamBuffer list(std::string{});
  ParamBuffer params(funcParams);
  int r = checkUpdateInfo_(nsrsbh.c_str(), productLst.c_str(), list.data(), params.data());
  updateInfoLst = list.Text();
  funcParams = params.Text();
  return r;
}

int THubrexLibrary::UpgradeOnline(const std::string& nsrsbh, const std::string& productLst,
                                  const std::string& entryNames, std::string& funcParams) {
  if (!upgradeOnline_) return -1;
  ParamBuffer params(funcParams);
  int r = upgradeOnline_(nsrsbh.c_str(), productLst.c_str(), entryNames.c_str(), params.data());
  funcParams = params.Text();
  return r;
}

}  // namespace velmora
