#include "render/render_thread.h"

#include <cassert>
#include <thread>

namespace velmora::render {

void AssertRenderThread() {
  static const std::thread::id render_thread = std::this_thread::get_id();
  assert(std::this_thread::get_id() == render_thread && "render side used off its thread");
  (void)render_thread;
}

}  // namespace velmora::render
