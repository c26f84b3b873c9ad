#include "common/text_converter.h"

#include <cerrno>
#include <utility>

namespace velmora {
namespace {

const iconv_t kNotOpen = reinterpret_cast<iconv_t>(-1);  // iconv_open's failure value
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr size_t kFailed = static_cast<size_t>(-1);

}  // namespace

TextConverter::TextConverter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}

TextConverter::~TextConverter() {
  if (cd_ != kNotOpen) iconv_close(cd_);
}

TextConverter::TextConverter(TextConverter&& other) noexcept : cd_(std::exchange(other.cd_, kNotOpen)) {}

TextConverter& TextConverter::operator=(TextConverter&& other) noexcept {
  if (this != &other) {
    if (cd_ != kNotOpen) iconv_close(cd_);
    cd_ = std::exchange(other.cd_, kNotOpen);
  }
  return *this;
}

bool TextConverter::IsOpen() const { return cd_ != kNotOpen; }

std::optional<std::string> TextConverter::ConvertExact(std::string_view bytes) const {
  if (!IsOpen()) return std::nullopt;
  iconv(cd_, nullptr, nullptr, nullptr, nullptr);
  std::string out;
  char* in = const_cast<char*>(bytes.data());  // iconv's interface is not const-correct
  size_t in_left = bytes.size();
  char chunk[1024];
  while (in_left > 0) {
    char* dst = chunk;
    size_t dst_left = sizeof chunk;
    const size_t rc = iconv(cd_, &in, &in_left, &dst, &dst_left);
    out.append(chunk, sizeof chunk - dst_left);
    if (rc != kFailed) break;
    if (errno != E2BIG) return std::nullopt;  // EILSEQ, or EINVAL: cut inside a character
  }
  return out;
}

void TextConverter::AppendReplacing(std::string& out, std::string_view bytes, CutEnd cut_end) const {
  iconv(cd_, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  char chunk[4096];
  while (in_left > 0) {
    char* dst = chunk;
    size_t dst_left = sizeof chunk;
    const size_t rc = iconv(cd_, &in, &in_left, &dst, &dst_left);
    out.append(chunk, sizeof chunk - dst_left);
    if (rc != kFailed) break;
    if (errno == E2BIG) continue;
    // EILSEQ: a byte the encoding does not define; EINVAL: a sequence cut off at the end.
    const bool cut = errno == EINVAL;
    out += kReplacement;
    if (cut && cut_end == CutEnd::kStop) break;
    ++in;
    --in_left;
    if (cut_end == CutEnd::kSkipByte) iconv(cd_, nullptr, nullptr, nullptr, nullptr);
  }
}

}  // namespace velmora
