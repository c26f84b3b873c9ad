// RowExtract: one statement and its kind of selection ("All" or any other text for the
// first row only) run on a DbSession; turns the engine's error texts into DbError.
// The DbSession is not owned.
#pragma once

#include "engines/db/db_session.h"

#include <stdexcept>
#include <string>

namespace velmora::db {

class DbError : public std::runtime_error {
 public:
  DbError(int code, const std::string& msg) : std::runtime_error(msg), code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

class RowExtract {
 public:
  explicit RowExtract(DbSession& base) : db_(base) {}

  void SetSQL(const std::string& asql, const std::string& select_type) {
    sql_ = asql;
    select_type_ = select_type;
  }
  // False without an exception for an empty description; DbError 1001 when the
  // engine reports an error.
  bool SetConfig(const std::string& connection_str, std::string& msg);
  bool TestConnection(std::string& msg) { return db_.Init(msg); }
  // The row array ("All": every row, anything else: the first row). Empty text for an
  // empty statement.
  std::string GetJson(std::string& msg);
  std::string GetFields(std::string& msg);

 private:
  [[noreturn]] void Raise(const std::string& msg) const;

  DbSession& db_;
  std::string sql_;
  std::string select_type_;
};

}  // namespace velmora::db
