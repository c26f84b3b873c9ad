#include "render/modules/korvel/async_dump.h"

#include <pthread.h>

#include "engines/package/dump_database.h"

namespace velmora::render {

namespace {

constexpr const char* kDumpFailed = "dump file error.";

}  // namespace

AsyncDump::AsyncDump(JSContextRef ctx, PageTaskPoster& tasks, std::shared_ptr<TaskRunner> render_thread,
                     DatabaseRecord& database, std::string account, std::filesystem::path dumps,
                     JSObjectRef resolve, JSObjectRef reject, JSObjectRef on_progress)
    : tasks_(tasks),
      render_thread_(std::move(render_thread)),
      resolve_(ctx, resolve),
      reject_(ctx, reject),
      database_(database.Handle()),
      db_(database.Db()),
      account_(std::move(account)),
      dumps_(std::move(dumps)) {
  if (on_progress) on_progress_ = jsc::JsProtected(ctx, on_progress);
}

AsyncDump::~AsyncDump() { Stop(); }

void AsyncDump::Start() {
  std::weak_ptr<AsyncDump> weak = weak_from_this();
  if (DatabaseRecord* database = FindDatabase(database_))
    database->BeginExclusiveUse([weak] {
      if (auto self = weak.lock()) self->Stop();
    });
  thread_ = std::thread(
      [weak, runner = render_thread_, db = db_, account = account_, dumps = dumps_, stop = stop_] {
        // Named, so that the web process's threads tell the package writer from the engine's.
        pthread_setname_np(pthread_self(), "velmora-dump");
        auto progress = [weak, &runner, stop](std::string_view group, long long files, long long records) {
          if (stop->load()) return false;
          runner->PostTask([weak, group = std::string(group), files, records] {
            if (auto self = weak.lock()) self->OnProgress(group, files, records);
          });
          return true;
        };
        Result<std::filesystem::path> dumped = package::DumpDatabase(db, account, dumps, progress);
        std::optional<std::filesystem::path> zip;
        if (dumped.IsOk()) zip = std::move(dumped).Value();
        // The last thing the thread does: the render thread joins it when this task runs.
        // Refused only when the process ends, and then nobody waits for the promise.
        runner->PostTask([weak, zip = std::move(zip)] {
          if (auto self = weak.lock()) self->OnFinished(zip);
        });
      });
}

void AsyncDump::Stop() {
  if (ended_) return;
  ended_ = true;
  stop_->store(true);
  if (thread_.joinable()) thread_.join();
  Release();
}

void AsyncDump::Release() {
  if (DatabaseRecord* database = FindDatabase(database_)) database->EndExclusiveUse();
  resolve_.reset();
  reject_.reset();
  on_progress_.reset();
}

void AsyncDump::OnProgress(const std::string& group, long long files, long long records) {
  if (ended_ || !on_progress_) return;
  JSGlobalContextRef ctx = on_progress_.Context();
  JSObjectRef info = JSObjectMake(ctx, nullptr, nullptr);
  jsc::SetProperty(ctx, info, "group", jsc::MakeStringUtf8(ctx, group));
  jsc::SetProperty(ctx, info, "files", JSValueMakeNumber(ctx, static_cast<double>(files)));
  jsc::SetProperty(ctx, info, "records", JSValueMakeNumber(ctx, static_cast<double>(records)));
  JSValueRef arg = info;
  tasks_.PostCallback(ctx, on_progress_.Object(), std::span<const JSValueRef>(&arg, 1));
}

void AsyncDump::OnFinished(std::optional<std::filesystem::path> zip) {
  if (ended_) return;
  ended_ = true;
  if (thread_.joinable()) thread_.join();
  JSGlobalContextRef ctx = resolve_.Context();
  if (zip) {
    JSValueRef path = jsc::MakeStringUtf8(ctx, zip->string());
    tasks_.PostCallback(ctx, resolve_.Object(), std::span<const JSValueRef>(&path, 1));
  } else {
    JSValueRef message = jsc::MakeStringUtf8(ctx, kDumpFailed);
    JSValueRef error = JSObjectMakeError(ctx, 1, &message, nullptr);
    tasks_.PostCallback(ctx, reject_.Object(), std::span<const JSValueRef>(&error, 1));
  }
  Release();
  if (auto on_end = std::move(on_end_)) on_end();
}

}  // namespace velmora::render
