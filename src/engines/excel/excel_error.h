// The one error type of the workbook engine: a file that cannot be read as a workbook,
// or a request the workbook cannot satisfy. The message is meant for the user.
#pragma once

#include <stdexcept>

namespace velmora::excel {

class ExcelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace velmora::excel
