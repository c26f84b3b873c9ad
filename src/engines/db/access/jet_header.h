// The database definition page (page 0) of an Access file, read here rather than through
// libmdb: libmdb keeps no usable copy of the database password, and the code page of a
// Jet 3 file's text must be chosen before libmdb reads the first table name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::db {

struct JetHeader {
  enum class Format { kJet3, kJet4, kAce };
  Format format = Format::kJet4;
  // Locale id of the collating sort order the file was made with.
  uint32_t sort_order = 0;
  // The database password as stored, its mask removed: 8-bit text in the file's code
  // page (Jet 3) or UTF-16LE (Jet 4 and later), without the trailing zeros. Empty when
  // the file has none.
  std::string password;
  // Access 2007 and later encrypt a whole file with its password (Office encryption),
  // which nothing here can read.
  bool office_encrypted = false;
};

// Reads and unmasks page 0 of the open file fd (path names it in msg). False with msg
// set when it cannot be read or is no Jet or ACE database.
bool ReadJetHeader(int fd, const std::string& path, JetHeader& header, std::string& msg);

// The code page of a Jet 3 file's 8-bit text. A Chinese sort order tells it (PRC and
// Singapore 936, Taiwan, Hong Kong and Macau 950); any other sort order says nothing
// reliable about it, so the configured one.
int Jet3TextCodePage(uint32_t sort_order, int configured);

// Whether the connection's password (UTF-8) opens the file: it must equal the file's
// password exactly (letter case counts); a file without one opens with any. Jet 3
// passwords are compared in code_page.
bool PasswordOpens(const JetHeader& header, std::string_view given, int code_page);

}  // namespace velmora::db
