#include "framework/gvariant_message.h"

#include <variant>

namespace velmora {

GVariant* ProcessArgumentsToGVariant(const ProcessMessage& message) {
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("av"));
  for (const ProcessValue& v : message.Arguments()) {
    GVariant* child = nullptr;
    if (const auto* i = std::get_if<int32_t>(&v)) {
      child = g_variant_new_int32(*i);
    } else if (const auto* b = std::get_if<bool>(&v)) {
      child = g_variant_new_boolean(*b);
    } else {
      const std::u16string& s = std::get<std::u16string>(v);
      child = g_variant_new_fixed_array(G_VARIANT_TYPE_UINT16, s.data(), s.size(), sizeof(char16_t));
    }
    g_variant_builder_add(&args, "v", child);
  }
  return g_variant_builder_end(&args);
}

std::optional<ProcessMessage> ProcessMessageFromGVariant(std::string_view name, GVariant* params) {
  ProcessMessage out{std::string(name)};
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
      out.AddBool(g_variant_get_boolean(v) != FALSE);
    } else if (g_variant_is_of_type(v, G_VARIANT_TYPE("aq"))) {
      gsize len = 0;
      const auto* units = static_cast<const char16_t*>(g_variant_get_fixed_array(v, &len, sizeof(char16_t)));
      out.AddString(len ? std::u16string(units, len) : std::u16string());
    } else {
      ok = false;
    }
    g_variant_unref(v);
    if (!ok) return std::nullopt;
  }
  return out;
}

size_t GVariantStringUnits(GVariant* params) {
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("av"))) return 0;
  size_t units = 0;
  const gsize n = g_variant_n_children(params);
  for (gsize i = 0; i < n; ++i) {
    GVariant* boxed = g_variant_get_child_value(params, i);
    GVariant* v = g_variant_get_variant(boxed);
    g_variant_unref(boxed);
    if (g_variant_is_of_type(v, G_VARIANT_TYPE("aq"))) units += g_variant_n_children(v);
    g_variant_unref(v);
  }
  return units;
}

ProcessMessage BuildFrameLoadedMessage(const FrameLoadedReport& report) {
  ProcessMessage m(kFrameLoadedMessageName);
  const auto id = static_cast<uint64_t>(report.frame_id);
  m.AddInt(static_cast<int32_t>(static_cast<uint32_t>(id & 0xFFFFFFFFu)))
      .AddInt(static_cast<int32_t>(static_cast<uint32_t>(id >> 32)))
      .AddBool(report.is_main)
      .AddString(report.url);
  return m;
}

std::optional<FrameLoadedReport> ParseFrameLoadedMessage(const ProcessMessage& m) {
  if (m.Name() != kFrameLoadedMessageName || m.GetSize() != 4 || !m.IsInt(0) || !m.IsInt(1) || !m.IsBool(2) ||
      !m.IsString(3))
    return std::nullopt;
  FrameLoadedReport r;
  r.frame_id = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(m.GetInt(1))) << 32) |
                                    static_cast<uint32_t>(m.GetInt(0)));
  r.is_main = m.GetBool(2);
  r.url = m.GetString(3);
  return r;
}

}  // namespace velmora
