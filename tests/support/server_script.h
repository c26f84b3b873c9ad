// Throwaway servers the database tests start through a script of scripts/ (the MariaDB
// test server, the TDS stand-in): "<script> start" prints shell assignments of where the
// server is, "<script> stop <dir>" ends it and removes its folder. Exit status 77 of the
// start means the server cannot run on this machine.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace velmora::testing {

using ServerEnv = std::map<std::string, std::string>;

// Runs "<script> start" and reads its assignments into env. False with skip set (from
// cannot_run and the script's output) when the server cannot run here, or with error set
// (from name) when it did not start.
inline bool StartServerScript(const std::string& script, const std::string& name,
                              const std::string& cannot_run, ServerEnv& env, std::string& skip,
                              std::string& error) {
  error.clear();
  FILE* p = popen((script + " start 2>&1").c_str(), "r");
  if (!p) {
    error = "cannot run " + script;
    return false;
  }
  char line[1024];
  std::string output;
  while (fgets(line, sizeof line, p)) {
    std::string l(line);
    output += l;
    if (!l.empty() && l.back() == '\n') l.pop_back();
    if (auto eq = l.find('='); eq != std::string::npos) env[l.substr(0, eq)] = l.substr(eq + 1);
  }
  const int status = pclose(p);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
    skip = cannot_run + ": " + output;
    return false;
  }
  if (status != 0) error = name + " did not start: " + output;
  return status == 0;
}

// Runs "<script> stop <dir>" when env names the server's folder under dir_key, and forgets env.
inline void StopServerScript(const std::string& script, const std::string& dir_key, ServerEnv& env) {
  if (env.count(dir_key)) [[maybe_unused]]
    int rc = std::system((script + " stop " + env[dir_key]).c_str());
  env.clear();
}

}  // namespace velmora::testing
