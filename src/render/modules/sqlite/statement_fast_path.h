// The fast path of the Statement methods a page calls in loops: reset, run, get and all.
//
// A native call costs little; every JavaScriptCore API call inside it costs more (the
// engine's lock is taken again for each), and making strings and arrays through the API
// costs most. So these four methods are small JavaScript functions that do the page-side
// work in the engine itself: they split the arguments, hand the parameters to one
// native call through a shared buffer (numbers as they are, all texts as one string),
// build result rows from the buffer with array literals, and call the page's callbacks.
// Parameters come one by one, as an array or as an object of named members; rows of up
// to 32 columns and texts up to the buffer's size come back through the buffer.
// Everything else (more than 64 parameters, wider rows, longer texts, a statement that
// is finalized or being dumped, a wrong argument) goes to the native method unchanged,
// which decides what the page sees. An array's elements or an object's members are read
// before anything is bound, so a getter among them runs before the binding and not
// between two parameters.
//
// A reset without a callback of a statement whose last step finished it (an insert's
// run, a get past the last row) is deferred to the statement's next call, which does it
// inside its own native call: such a statement holds no lock, so nobody else can tell.
// So is a reset right after a get that gave a row inside a transaction, with no native
// call between the two: the transaction holds the locks anyway, and the next native call
// of the context, whichever it is, does the reset first (SettleDeferredReset), so no other
// statement, commit or dump of the connection ever meets the statement still stepped.
//
// The JavaScript (statement_fast_path.js, compiled into the module; its frames name that
// file) is evaluated once per context and uses no global name: the built-ins it
// calls (Reflect.apply, String.fromCharCode, Array.isArray) are the ones captured when the
// context was created (render/jsc/js_builtins.h), and the natives it falls back to carry
// the original Function.prototype.apply as their own, so page script that replaces
// built-ins changes nothing here and cannot reach the functions or buffers it holds.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <cstdint>

namespace velmora::render {

// The native methods a statement's fast path falls back to; on success each is replaced
// by its JavaScript function. bind and each only settle a reset the fast path deferred,
// then call the native method.
struct StatementMethods {
  JSObjectRef reset;
  JSObjectRef run;
  JSObjectRef get;
  JSObjectRef all;
  JSObjectRef bind;
  JSObjectRef each;
};

// Replaces the methods with the fast path's functions for the statement of handle.
// Leaves them as they are when the context has no captured built-ins or the engine's
// value encoding is not the one the fast path reads.
void UseStatementFastPath(JSContextRef ctx, int64_t handle, StatementMethods& methods);

// Carries out the reset the context's fast path deferred, if any. Every native function
// of the page's database modules calls it first (the fast path's own natives do it
// themselves).
void SettleDeferredReset(JSContextRef ctx);

}  // namespace velmora::render
