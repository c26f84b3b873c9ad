#include "engines/files/text_decode.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <memory>

#include "common/utf8.h"

namespace velmora::files {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct IconvCloser {
  void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

}  // namespace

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
  iconv_t raw = iconv_open("UTF-8", "GB18030");
  if (raw == reinterpret_cast<iconv_t>(-1)) return Status::IoError("GB18030 decoding is not available");
  const std::unique_ptr<void, IconvCloser> cd(raw);
  std::string out;
  std::string chunk(4096, '\0');
  char* in = const_cast<char*>(bytes.data());  // iconv's interface is not const-correct
  size_t in_left = bytes.size();
  while (in_left > 0) {
    char* out_ptr = chunk.data();
    size_t out_left = chunk.size();
    const size_t rc = iconv(raw, &in, &in_left, &out_ptr, &out_left);
    out.append(chunk.data(), chunk.size() - out_left);
    if (rc != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // EILSEQ: one undecodable byte; EINVAL: a sequence cut off at the end.
    out += kReplacement;
    if (errno == EINVAL) break;
    ++in;
    --in_left;
  }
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
