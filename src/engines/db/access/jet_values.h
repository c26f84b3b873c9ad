// Jet's value conversions as the functions and operators of a page's Jet SQL need them.
// Dates live in the SQLite copy as "yyyy-mm-dd hh:nn:ss" texts; Jet itself counts them
// as days since 1899-12-30 (the serial), whose fraction, taken as positive, is the time.
// Also the stored forms of the column values an Access table is copied with.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::db {

struct JetDate {
  int y = 1899, m = 12, d = 30, h = 0, n = 0, s = 0;
};

// Jet's date range: years 100 to 9999.
constexpr double kMinJetSerial = -657434.0;
constexpr double kMaxJetSerial = 2958465.99999;

long long DaysFromCivil(long long y, int m, int d);  // days since 1970-01-01
void CivilFromDays(long long z, int& y, int& m, int& d);

// False when the serial lies outside Jet's date range.
bool DateFromSerial(double serial, JetDate& out);
double SerialFromDate(const JetDate& date);

std::string CanonicalText(const JetDate& date);  // "yyyy-mm-dd hh:nn:ss"
// A date column's value (a serial) as the SQLite copy stores it: its canonical text. A
// value outside Jet's date range (only a damaged file holds one) stays a number's text.
std::string JetDateText(double serial);
// A replication ID column's 16 bytes as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
std::string GuidText(const unsigned char* bytes);
// Jet 4 text: UTF-16LE, or "compressed" when it starts with FF FE (runs of one-byte
// Latin-1 characters and of UTF-16LE units, a 00 byte switching between them).
std::u16string Jet4Text(const unsigned char* p, size_t n);
// Exactly the stored form "yyyy-mm-dd hh:nn:ss".
bool ParseCanonical(std::string_view text, JetDate& out);

// A date text as CDate reads it on a Chinese (PRC) Windows: "yyyy/M/d", "yyyy-M-d",
// "yyyy年M月d日" (the regional short and long dates) or "M/d/yyyy", each with an optional
// time "H:mm[:ss]" (with AM/PM or 上午/下午), or a time alone.
bool ParseDateText(std::string_view text, JetDate& out);

// A text as Jet reads it as a number: blanks around, a sign, "," thousands separators,
// "." decimal point, an exponent, or &H / &O forms. False for anything else, "" included.
bool ParseNumberText(std::string_view text, double& out);

// A double as CStr writes it: up to 15 significant digits, "1E+20" past that.
std::string NumberText(double v);

// A number rounded to a count of decimals in decimal (from its 15 significant digits,
// so 1.005 is a tie): halves away from zero (Format) or to even (Round, CInt, CCur).
struct Decimal {
  bool negative = false;
  std::string integer = "0";  // no leading zeros; "0" for zero
  std::string fraction;       // exactly the decimals asked for
  bool IsZero() const;
};
Decimal RoundDecimal(double v, int decimals, bool half_even);
double ToDouble(const Decimal& d);

}  // namespace velmora::db
