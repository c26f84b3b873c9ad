#include "host/update/hubrex_library.h"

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

void HubrexLibrary::Closer::operator()(void* h) const { dlclose(h); }

HubrexLibrary::HubrexLibrary(std::string path) : path_(std::move(path)) {
  if (access(path_.c_str(), F_OK) != 0) return;
  handle_.reset(dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL));
  if (!handle_) {
    const char* error = dlerror();
    load_error_ = error ? error : "dlopen failed";
    return;
  }
  initialize_ = Lookup<HubrexInitializeAuthorizeFn>(handle_.get(), "InitializeAuthorize");
  finalize_authorize_ = Lookup<HubrexFinalizaAuthorizeFn>(handle_.get(), "FinalizaAuthorize");
  check_update_info_ = Lookup<HubrexCheckUpdateInfoFn>(handle_.get(), "CheckUpdateInfo");
  upgrade_online_ = Lookup<HubrexUpgradeOnlineFn>(handle_.get(), "UpgradeOnline");
}

HubrexLibrary::~HubrexLibrary() {
  initialize_ = nullptr;
  finalize_authorize_ = nullptr;
  check_update_info_ = nullptr;
  upgrade_online_ = nullptr;
}

int HubrexLibrary::Initialize(std::string& func_params) {
  if (!initialize_) return -1;
  ParamBuffer params(func_params);
  int r = initialize_(params.data());
  func_params = params.Text();
  return r;
}

void HubrexLibrary::FinalizeAuthorization() {
  if (finalize_authorize_) finalize_authorize_();
}

int HubrexLibrary::CheckUpdateInfo(const std::string& nsrsbh, const std::string& product_lst,
                                   std::string& update_info_lst, std::string& func_params) {
  if (!check_update_info_) return -1;
  ParamBuffer list(std::string{});
  ParamBuffer params(func_params);
  int r = check_update_info_(nsrsbh.c_str(), product_lst.c_str(), list.data(), params.data());
  update_info_lst = list.Text();
  func_params = params.Text();
  return r;
}

int HubrexLibrary::UpgradeOnline(const std::string& nsrsbh, const std::string& product_lst,
                                 const std::string& entry_names, std::string& func_params) {
  if (!upgrade_online_) return -1;
  ParamBuffer params(func_params);
  int r = upgrade_online_(nsrsbh.c_str(), product_lst.c_str(), entry_names.c_str(), params.data());
  func_params = params.Text();
  return r;
}

}  // namespace velmora
