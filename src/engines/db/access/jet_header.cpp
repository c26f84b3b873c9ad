#include "engines/db/access/jet_header.h"

#include "common/ansi_code_page.h"
#include "common/text_converter.h"
#include "common/utf8.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace velmora::db {

namespace {

// Page 0 layout (offsets from the start of the file).
constexpr size_t kVersionOffset = 0x14;
constexpr size_t kMaskedStart = 0x18;         // RC4-masked from here, 126 bytes (Jet 3) or 128
constexpr size_t kSortOrderJet3 = 0x3A;       // 2 bytes
constexpr size_t kSortOrderJet4 = 0x6E;       // 4 bytes
constexpr size_t kPasswordOffset = 0x42;      // 20 bytes (Jet 3) or 40 (Jet 4 and later)
constexpr size_t kCreationDate = 0x72;        // a Jet date; masks the Jet 4 password
constexpr size_t kOfficeCryptLength = 0x299;  // 2 bytes; the Office encryption header's size
constexpr size_t kHeaderBytes = kOfficeCryptLength + 2;

// The fixed RC4 key that masks the definition page. Plain RC4, written out because
// OpenSSL 3 offers it only through its legacy provider.
void UnmaskRc4(unsigned char* data, size_t n) {
  static constexpr unsigned char kKey[] = {0xC7, 0xDA, 0x39, 0x6B};
  std::array<unsigned char, 256> s{};
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<unsigned char>(i);
  unsigned j = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    j = (j + s[i] + kKey[i % sizeof kKey]) & 0xFF;
    std::swap(s[i], s[j]);
  }
  unsigned a = 0, b = 0;
  for (size_t k = 0; k < n; ++k) {
    a = (a + 1) & 0xFF;
    b = (b + s[a]) & 0xFF;
    std::swap(s[a], s[b]);
    data[k] ^= s[(s[a] + s[b]) & 0xFF];
  }
}

uint32_t Le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// 8-bit text of a code page as UTF-8; empty when iconv cannot convert it.
std::string DecodeCodePage(std::string_view bytes, int code_page) {
  return TextConverter("UTF-8", IconvCodePageName(code_page).c_str()).ConvertExact(bytes).value_or("");
}

}  // namespace

bool ReadJetHeader(int fd, const std::string& path, JetHeader& header, std::string& msg) {
  std::array<unsigned char, kHeaderBytes> page{};
  size_t got = 0;
  while (got < page.size()) {
    const ssize_t n = ::pread(fd, page.data() + got, page.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  static constexpr unsigned char kMagic[] = {0x00, 0x01, 0x00, 0x00};
  const bool jet = std::memcmp(page.data() + 4, "Standard Jet DB", 15) == 0;
  const bool ace = std::memcmp(page.data() + 4, "Standard ACE DB", 15) == 0;
  if (got < page.size() || std::memcmp(page.data(), kMagic, sizeof kMagic) != 0 || !(jet || ace)) {
    msg = "'" + path + "' is not an Access database or cannot be read.";
    return false;
  }
  const unsigned version = page[kVersionOffset];
  header = JetHeader();
  header.format = version == 0   ? JetHeader::Format::kJet3
                  : version == 1 ? JetHeader::Format::kJet4
                                 : JetHeader::Format::kAce;
  const bool jet3 = header.format == JetHeader::Format::kJet3;
  UnmaskRc4(page.data() + kMaskedStart, jet3 ? 126 : 128);

  if (jet3) {
    header.sort_order = static_cast<uint32_t>(page[kSortOrderJet3] | page[kSortOrderJet3 + 1] << 8);
    const char* pw = reinterpret_cast<const char*>(page.data() + kPasswordOffset);
    header.password.assign(pw, strnlen(pw, 20));
  } else {
    header.sort_order = Le32(page.data() + kSortOrderJet4);
    // The password is further masked with the whole days of the creation date.
    double created = 0;
    std::memcpy(&created, page.data() + kCreationDate, sizeof created);
    const double days = std::trunc(created);
    const uint32_t mask_value =
        days >= -2147483648.0 && days <= 2147483647.0 ? static_cast<uint32_t>(static_cast<int32_t>(days)) : 0;
    const unsigned char mask[4] = {
        static_cast<unsigned char>(mask_value), static_cast<unsigned char>(mask_value >> 8),
        static_cast<unsigned char>(mask_value >> 16), static_cast<unsigned char>(mask_value >> 24)};
    std::string pw(40, '\0');
    for (size_t i = 0; i < pw.size(); ++i) pw[i] = static_cast<char>(page[kPasswordOffset + i] ^ mask[i % 4]);
    size_t units = 0;
    while (units < 20 && (pw[2 * units] != 0 || pw[2 * units + 1] != 0)) ++units;
    header.password = pw.substr(0, 2 * units);
    header.office_encrypted = header.format == JetHeader::Format::kAce &&
                              (page[kOfficeCryptLength] | page[kOfficeCryptLength + 1]) != 0;
  }
  return true;
}

int Jet3TextCodePage(uint32_t sort_order, int configured) {
  const uint32_t lang = sort_order & 0xFFFF;
  if ((lang & 0x3FF) != 0x04) return configured;  // not Chinese
  switch (lang >> 10) {
    case 2:  // PRC
    case 4:  // Singapore
      return 936;
    case 1:  // Taiwan
    case 3:  // Hong Kong
    case 5:  // Macau
      return 950;
    default: return configured;
  }
}

bool PasswordOpens(const JetHeader& header, std::string_view given, int code_page) {
  if (header.password.empty()) return true;
  if (header.format == JetHeader::Format::kJet3) {
    std::string stored = DecodeCodePage(header.password, code_page);
    return given == (stored.empty() ? header.password : stored);
  }
  std::u16string units;
  for (size_t i = 0; i + 1 < header.password.size(); i += 2)
    units += static_cast<char16_t>(static_cast<unsigned char>(header.password[i]) |
                                   static_cast<unsigned char>(header.password[i + 1]) << 8);
  return given == Utf16ToUtf8(units);
}

}  // namespace velmora::db
