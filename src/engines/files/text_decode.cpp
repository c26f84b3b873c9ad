#include "engines/files/text_decode.h"

#include <cstdint>

#include "common/text_converter.h"
#include "common/utf8.h"

namespace velmora::files {

std::string Utf16ToUtf8(std::string_view bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  const size_t units = bytes.size() / 2;
  const auto unit = [&](size_t k) -> uint32_t {
    const auto a = static_cast<unsigned char>(bytes[2 * k]);
    const auto b = static_cast<unsigned char>(bytes[2 * k + 1]);
    return big_endian ? (uint32_t{a} << 8 | b) : (uint32_t{b} << 8 | a);
  };
  for (size_t k = 0; k < units; ++k) {
    const uint32_t u = unit(k);
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
      const uint32_t low = unit(k + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        velmora::AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++k;
        continue;
      }
    }
    velmora::AppendUtf8(out, u);  // a lone surrogate becomes U+FFFD
  }
  return out;
}

Result<std::string> Gb18030ToUtf8(std::string_view bytes) {
  const TextConverter gb18030("UTF-8", "GB18030");
  if (!gb18030.IsOpen()) return Status::IoError("GB18030 decoding is not available");
  std::string out;
  gb18030.AppendReplacing(out, bytes, TextConverter::CutEnd::kStop);
  return out;
}

Result<std::string> DecodeText(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return RepairUtf8(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return Utf16ToUtf8(bytes.substr(2), false);
  if (bytes.starts_with("\xFE\xFF")) return Utf16ToUtf8(bytes.substr(2), true);
  return DecodeName(bytes);
}

Result<std::string> DecodeName(std::string_view bytes) {
  if (IsValidUtf8(bytes)) return std::string(bytes);
  return Gb18030ToUtf8(bytes);
}

}  // namespace velmora::files
