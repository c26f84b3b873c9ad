// TExtract: one statement and its kind of selection ("All" or any other text for the
// first row only) run on a TDBBase; turns the engine's error texts into EDBException.
// The TDBBase is not owned.
#pragma once

#include "engines/db/db_base.h"

#include <stdexcept>
#include <string>

namespace velmora::db {

class EDBException : public std::runtime_error {
 public:
  EDBException(int Code, const std::string& Msg) : std::runtime_error(Msg), code_(Code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

class TExtract {
 public:
  explicit TExtract(TDBBase& ABase) : FDb(ABase) {}

  void SetSQL(const std::string& ASQL, const std::string& AType) {
    FSQL = ASQL;
    FSelectType = AType;
  }
  // False without an exception for an empty description; EDBException 1001 when the
  // engine reports an error.
  bool SetConfig(const std::string& ConnectionStr, std::string& msg);
  bool TestConnection(std::string& Msg) { return FDb.Init(Msg); }
  // The row array ("All": every row, anything else: the first row). Empty text for an
  // empty statement.
  std::string GetJson(std::string& msg);
  std::string GetFields(std::string& msg);

 private:
  [[noreturn]] void Raise(const std::string& msg) const;

  TDBBase& FDb;
  std::string FSQL;
  std::string FSelectType;
};

}  // namespace velmora::db
