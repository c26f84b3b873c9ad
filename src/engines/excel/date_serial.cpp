#include "engines/excel/date_serial.h"

#include <cmath>
#include <cstdio>

namespace velmora::excel {

namespace {

// Days from 1970-01-01 to a proleptic Gregorian date and back (H. Hinnant's algorithms).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

CivilDate CivilFromDays(long long z) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long y = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return CivilDate{static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

const long long kEpoch1899 = DaysFromCivil(1899, 12, 30);
const long long kEpoch1904 = DaysFromCivil(1904, 1, 1);

}  // namespace

std::optional<CivilDate> SerialToDate(double serial, bool date1904) {
  if (!std::isfinite(serial) || serial < -693593 || serial > 2958466) return std::nullopt;
  const auto days = static_cast<long long>(std::floor(serial));
  CivilDate d;
  if (date1904) {
    d = CivilFromDays(kEpoch1904 + days);
  } else if (days == 60) {
    d = CivilDate{1900, 2, 29};
  } else if (days >= 1 && days < 60) {
    d = CivilFromDays(kEpoch1899 + days + 1);
  } else {
    d = CivilFromDays(kEpoch1899 + days);
  }
  if (d.year < 1 || d.year > 9999) return std::nullopt;
  return d;
}

std::string FormatDate(const CivilDate& d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

double DateToSerial(int year, int month, int day, double day_fraction, bool date1904) {
  long long days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  double serial = 0;
  if (date1904) {
    serial = static_cast<double>(days - kEpoch1904);
  } else {
    serial = static_cast<double>(days - kEpoch1899);
    if (serial < 61) serial -= 1;  // before the phantom 1900-02-29
  }
  return serial + day_fraction;
}

}  // namespace velmora::excel
