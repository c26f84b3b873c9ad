// Workbook date serials as calendar dates, in the 1900 and the 1904 date systems.
#pragma once

#include <optional>
#include <string>

namespace velmora::excel {

struct CivilDate {
  int year = 0;
  int month = 0;
  int day = 0;
};

// The calendar date of a serial (time of day dropped). In the 1900 system serial 60 is the
// 29th of February 1900 that never was (a leap-year mistake kept for compatibility), so
// serials 1 to 59 lie one day later than a plain count from 1899-12-30; serials below 1
// fall in 1899. No value for serials outside the years 1 to 9999 or not finite.
std::optional<CivilDate> SerialToDate(double serial, bool date1904);

// "yyyy-MM-dd".
std::string FormatDate(const CivilDate& d);

// The serial of a calendar date and time (used for ISO dates in cells).
double DateToSerial(int year, int month, int day, double day_fraction, bool date1904);

}  // namespace velmora::excel
