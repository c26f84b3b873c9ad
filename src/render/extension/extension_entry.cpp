// Entry point of render.so, called by WebKit when the web process loads its extensions.
#include <webkit2/webkit-web-extension.h>

#include <cstdio>
#include <memory>
#include <string_view>

#include "framework/glib_task_runner.h"
#include "render/extension/render_extension.h"
#include "render/render_thread.h"

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* user_data) {
  using velmora::render::RenderInitData;
  velmora::render::AssertRenderThread();  // this is the render thread from now on
  // Work on other threads (an asynchronous dump) reaches this thread through it.
  auto render_thread = std::make_shared<velmora::GlibTaskRunner>();
  auto* data = const_cast<GVariant*>(user_data);
  std::optional<RenderInitData> init;
  if (data && g_variant_is_of_type(data, G_VARIANT_TYPE_STRING)) {
    gsize len = 0;
    const gchar* text = g_variant_get_string(data, &len);
    init = velmora::render::ParseRenderInitData(std::string_view(text, len));
  }
  if (!init) {
    // Nothing is trusted then: pages get no native functions.
    std::fprintf(stderr, "render.so: no usable initialization data; native functions disabled\n");
    init.emplace();
  }
  // Lives as long as the web process.
  static velmora::render::RenderExtension* the_extension =
      new velmora::render::RenderExtension(extension, std::move(*init), std::move(render_thread));
  (void)the_extension;
}
