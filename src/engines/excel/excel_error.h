// The one exception of the workbook engine: a file that cannot be read as a workbook,
// or a request the workbook cannot satisfy. The message is meant for the user. It is
// thrown inside the engine's parsers only; the readers' entry points return it as a
// Status (ExcelStatusOf).
#pragma once

#include <exception>
#include <new>
#include <stdexcept>

#include "common/status.h"

namespace velmora::excel {

class ExcelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A sheet read ended by its stop signal.
class ExcelStopped : public ExcelError {
 public:
  ExcelStopped() : ExcelError("The workbook load was stopped") {}
};

// Runs work, which may throw, and gives the Status of how it ended: Canceled when it
// was stopped, InvalidInput for an ExcelError, IoError for any other failure (memory).
template <typename Work>
Status ExcelStatusOf(Work&& work) {
  try {
    work();
  } catch (const ExcelStopped& e) {
    return Status::Canceled(e.what());
  } catch (const ExcelError& e) {
    return Status::InvalidInput(e.what());
  } catch (const std::exception& e) {
    return Status::IoError(e.what());
  }
  return Status::Ok();
}

}  // namespace velmora::excel
