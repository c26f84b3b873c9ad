// AsyncDump: one standard package written on a thread of its own from a Database of
// the page (dumpAsync), so the page keeps running while it is written. While it runs
// the Database is in exclusive use: its methods and those of its statements report
// busy instead of touching the connection. Progress and the end reach the page as page
// tasks; the end settles the promise through its resolve or reject function.
//
// Created, stopped and destroyed on the render thread (its owner is the module
// instance that started it). The writing thread touches only the connection, the
// package files and the stop flag, and reaches the render thread by posted tasks.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "framework/task_runner.h"
#include "render/jsc/js_value.h"
#include "render/modules/sqlite/sqlite_records.h"
#include "render/page_task.h"

namespace velmora::render {

class AsyncDump : public std::enable_shared_from_this<AsyncDump> {
 public:
  // on_progress may be null. tasks: the page tasks of ctx's page (not owned; outlives
  // the dump); render_thread: the render thread's runner, which the writing thread
  // posts to.
  AsyncDump(JSContextRef ctx, PageTaskPoster& tasks, std::shared_ptr<TaskRunner> render_thread,
            DatabaseRecord& database, std::string account, std::filesystem::path dumps, JSObjectRef resolve,
            JSObjectRef reject, JSObjectRef on_progress);
  ~AsyncDump();
  AsyncDump(const AsyncDump&) = delete;
  AsyncDump& operator=(const AsyncDump&) = delete;

  // Called on the render thread once the promise has been settled (the owner then
  // lets the dump go).
  void SetOnEnd(std::function<void()> on_end) { on_end_ = std::move(on_end); }
  // Takes the database and starts the writing thread.
  void Start();
  // Ends a running dump without settling its promise: the thread stops at its next
  // record and is waited for, the partial package is removed, the database is free.
  // Nothing happens for a dump that has ended.
  void Stop();

 private:
  void OnProgress(const std::string& group, long long files, long long records);
  void OnFinished(std::optional<std::filesystem::path> zip);
  void Release();

  PageTaskPoster& tasks_;
  std::shared_ptr<TaskRunner> render_thread_;
  jsc::JsProtected resolve_, reject_, on_progress_;
  int64_t database_;
  sqlite3* db_;
  std::string account_;
  std::filesystem::path dumps_;
  std::function<void()> on_end_;
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::thread thread_;
  bool ended_ = false;
};

}  // namespace velmora::render
