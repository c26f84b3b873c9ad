#include "host/update/func_param.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(PutFuncParam, Table) {
  struct Case {
    const char* before;
    const char* name;
    const char* value;
    const char* after;
  } cases[] = {
      {"", "SWJG_DM", "12;3=4", "SWJG_DM=12&lim%3&eq%4"},
      {"a=1;b=1", "b", "2", "a=1;b=2;"},  // replaced: rebuilt, each pair followed by ";"
      {"a=1;", "c", "3", "a=1;c=3"},
      {"a=1", "c", "3", "a=1;c=3"},
      {"a=1;B=1", "b", "x=y", "a=1;B=x&eq%y;"},  // names ignore case; the old name stays
      {";;a=1;;", "a", "2", "a=2;"},             // empty pieces are dropped
      {"a=1", "b", "", "a=1;b="},
  };
  for (const Case& c : cases) {
    std::string s = c.before;
    PutFuncParam(s, c.name, c.value);
    EXPECT_EQ(s, c.after) << c.before << " <- " << c.name;
  }
}

TEST(ReadFuncParam, Table) {
  struct Case {
    const char* params;
    const char* name;
    const char* want;
  } cases[] = {
      {"SWJG_DM=12&lim%3&eq%4", "SWJG_DM", "12;3=4"},
      {"a=1;b=;B=5", "B", "5"},  // an empty value does not count
      {"a=1;b=;B=5", "b", "5"},
      {"a=1;a=2", "a", "1"},
      {"a=1", "c", ""},
      {"ResultMsgStr=x=y;", "resultmsgstr", "x=y"},  // only the first "=" separates
      {"novalue;a=1", "novalue", ""},
      {"", "a", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReadFuncParam(c.params, c.name), c.want) << c.params << " / " << c.name;
}

TEST(FuncParam, RoundTripsEscapedValues) {
  std::string s;
  PutFuncParam(s, "k", "a&eq%b;=c");
  EXPECT_EQ(ReadFuncParam(s, "k"), "a=b;=c");  // an escape sequence in the value reads back as its character
}

}  // namespace
}  // namespace velmora
