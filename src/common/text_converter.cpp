#include "common/text_converter.h"

#include <cerrno>
#include <utility>

namespace velmora {
namespace {

const iconv_t kNotOpen = reinterpret_cast<iconv_t>(-1);  // iconv_open's failure value
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr size_t kFailed = static_cast<size_t>(-1);

// What a conversion does after a byte that does not convert.
enum class AfterBad { kStop, kSkipByte, kSkipByteAndReset };

// Converts into `out` from the initial state; at a byte that does not convert, or a
// sequence cut off at the end (`cut`), asks on_bad what to do. False when it stopped.
template <class OnBad>
bool Pump(iconv_t cd, std::string& out, std::string_view bytes, OnBad on_bad) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(bytes.data());  // iconv's interface is not const-correct
  size_t in_left = bytes.size();
  char chunk[4096];
  while (in_left > 0) {
    char* dst = chunk;
    size_t dst_left = sizeof chunk;
    const size_t rc = iconv(cd, &in, &in_left, &dst, &dst_left);
    out.append(chunk, sizeof chunk - dst_left);
    if (rc != kFailed) break;
    if (errno == E2BIG) continue;
    // EILSEQ: a byte the encoding does not define; EINVAL: a sequence cut off at the end.
    const AfterBad next = on_bad(errno == EINVAL);
    if (next == AfterBad::kStop) return false;
    ++in;
    --in_left;
    if (next == AfterBad::kSkipByteAndReset) iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return true;
}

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
  std::string out;
  if (!Pump(cd_, out, bytes, [](bool) { return AfterBad::kStop; })) return std::nullopt;
  return out;
}

void TextConverter::AppendReplacing(std::string& out, std::string_view bytes, CutEnd cut_end) const {
  // A stop after the cut end's mark leaves nothing unread: the cut sequence was the rest.
  Pump(cd_, out, bytes, [&out, cut_end](bool cut) {
    out += kReplacement;
    if (cut_end == CutEnd::kSkipByte) return AfterBad::kSkipByteAndReset;
    return cut ? AfterBad::kStop : AfterBad::kSkipByte;
  });
}

}  // namespace velmora
