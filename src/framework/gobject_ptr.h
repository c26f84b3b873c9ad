// Owning pointers for GLib: GObjectPtr holds one GObject reference (g_object_unref on
// release), GCharPtr one string (or other block) GLib allocated (g_free on release).
#pragma once

#include <glib-object.h>

#include <memory>

namespace velmora {

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};

template <class T>
using GFreePtr = std::unique_ptr<T, GFree>;

using GCharPtr = GFreePtr<gchar>;

}  // namespace velmora
