// Owning pointer for GObject references (g_object_unref on release).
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

}  // namespace velmora
