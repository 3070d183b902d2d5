#pragma once
// Small owners for GLib objects kept beyond one scope (members, captured state); local variables
// use g_autoptr / g_autofree instead.
#include <glib-object.h>

#include <memory>

namespace qv::shell {

struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object) g_object_unref(object);
    }
};

// Owns one reference of a GObject.
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

}  // namespace qv::shell
