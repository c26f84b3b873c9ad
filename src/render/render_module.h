// The base of the native modules page script obtains with cefRequire, the metadata
// every module class carries, and what each module is made with. The module loader
// (module_loader.h) creates one instance per cefRequire call and destroys it when the
// calling context is released.
//
// A module class:
//   class MyModule : public PageModule {
//    public:
//     static constexpr RenderModule kRenderModule{"my-module", "1.0.0"};
//     explicit MyModule(const ModuleEnvironment& env);  // or no constructor argument
//     JSValueRef Init(JSContextRef ctx, JSValueRef option) override;  // the page's object
//   };
// registered with loader.Register<MyModule>() (see builtin_modules.cpp).
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <memory>
#include <string_view>

#include "framework/task_runner.h"
#include "render/page_task.h"
#include "render/render_settings.h"

namespace velmora::render {

// What the module loader gives every module it makes; the same for all of them. Made by
// the web extension (handed to the loader through the render process handler) or a test.
struct ModuleEnvironment {
  // Runs the modules' delayed callbacks as tasks of their page. Not owned; outlives the
  // loader and every module.
  PageTaskPoster& page_tasks;
  // The render thread's runner: how work on other threads (an asynchronous dump) gets
  // back to it. Needed by the korvel module's dumpAsync.
  std::shared_ptr<TaskRunner> render_thread;
  // The folders the host named.
  RenderSettings settings;
};

// Name (what pages pass to cefRequire; exact, case-sensitive) and version (free text,
// shown to the page as the "version" member).
struct RenderModule {
  std::string_view name;
  std::string_view version;
};

class PageModule {
 public:
  PageModule() = default;
  PageModule(const PageModule&) = delete;
  PageModule& operator=(const PageModule&) = delete;
  // Releases everything the instance holds (open databases, files, references).
  virtual ~PageModule() = default;

  // Builds the object the page receives, with ctx the calling page's context; nullptr
  // (or a value that is not an object) refuses. The loader passes nullptr as option.
  virtual JSValueRef Init(JSContextRef ctx, JSValueRef option) = 0;

  // Expires when this instance is destroyed. Native functions the module gives the page
  // can outlive the instance (page script may keep them); they hold this and do nothing
  // once it has expired.
  std::weak_ptr<const void> Alive() const { return alive_; }

 private:
  std::shared_ptr<const void> alive_ = std::make_shared<int>(0);
};

}  // namespace velmora::render
