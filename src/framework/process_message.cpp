#include "framework/process_message.h"

namespace velmora {

const std::u16string& ProcessMessage::GetString(size_t i) const {
  static const std::u16string kEmpty;
  return IsString(i) ? std::get<std::u16string>(args_[i]) : kEmpty;
}

}  // namespace velmora
