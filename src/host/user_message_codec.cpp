#include "host/user_message_codec.h"

#include <variant>

namespace velmora {

WebKitUserMessage* ToUserMessage(const ProcessMessage& message) {
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("av"));
  for (const ProcessValue& v : message.Arguments()) {
    GVariant* child = nullptr;
    if (auto i = std::get_if<int32_t>(&v)) {
      child = g_variant_new_int32(*i);
    } else if (auto b = std::get_if<bool>(&v)) {
      child = g_variant_new_boolean(*b);
    } else {
      const std::u16string& s = std::get<std::u16string>(v);
      child = g_variant_new_fixed_array(G_VARIANT_TYPE_UINT16, s.data(), s.size(), sizeof(char16_t));
    }
    g_variant_builder_add(&args, "v", child);
  }
  return webkit_user_message_new(message.Name().c_str(), g_variant_builder_end(&args));
}

std::optional<ProcessMessage> FromUserMessage(WebKitUserMessage* message) {
  ProcessMessage out(webkit_user_message_get_name(message));
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!params) return out;
  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("av"))) return std::nullopt;
  const gsize n = g_variant_n_children(params);
  for (gsize i = 0; i < n; ++i) {
    GVariant* boxed = g_variant_get_child_value(params, i);
    GVariant* v = g_variant_get_variant(boxed);
    g_variant_unref(boxed);
    bool ok = true;
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT32)) {
      out.AddInt(g_variant_get_int32(v));
    } else if (g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN)) {
      out.AddBool(g_variant_get_boolean(v));
    } else if (g_variant_is_of_type(v, G_VARIANT_TYPE("aq"))) {
      gsize len = 0;
      auto units = static_cast<const char16_t*>(g_variant_get_fixed_array(v, &len, sizeof(char16_t)));
      out.AddString(len ? std::u16string(units, len) : std::u16string());
    } else {
      ok = false;
    }
    g_variant_unref(v);
    if (!ok) return std::nullopt;
  }
  return out;
}

}  // namespace velmora
