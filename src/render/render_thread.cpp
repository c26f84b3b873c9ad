#include "render/render_thread.h"

#include <cassert>
#include <thread>

namespace velmora::render {

void AssertRenderThread() {
  static const std::thread::id kRenderThread = std::this_thread::get_id();
  assert(std::this_thread::get_id() == kRenderThread && "render side used off its thread");
  (void)kRenderThread;
}

}  // namespace velmora::render
