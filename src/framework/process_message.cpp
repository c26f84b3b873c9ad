#include "framework/process_message.h"

#include <utility>

namespace velmora {

const std::u16string& ProcessMessage::GetString(size_t i) const {
  static const std::u16string kEmpty;
  return IsString(i) ? std::get<std::u16string>(args_[i]) : kEmpty;
}

std::u16string ProcessMessage::TakeString(size_t i) {
  return IsString(i) ? std::exchange(std::get<std::u16string>(args_[i]), std::u16string()) : std::u16string();
}

}  // namespace velmora
