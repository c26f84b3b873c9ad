// The render side runs on one thread, the web process main thread (where the
// JavaScript engine runs): the router, the loader and the modules assert it.
#pragma once

namespace velmora::render {

// Records the calling thread as the render thread (the extension's entry point, or a
// test) and aborts in debug builds when called from another thread later.
void AssertRenderThread();

}  // namespace velmora::render
