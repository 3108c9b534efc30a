#pragma once
// Owners of GLib resources: a reference or an allocation goes with its owner, on every path out of
// an async callback. Header-only: the shell and its web-process extension both use it.
#include <gio/gio.h>

#include <memory>
#include <utility>

namespace qv {

// One strong reference to a GObject.
template <typename T>
class Ref {
 public:
  Ref() = default;
  // Takes over a reference the caller holds (a "transfer full" result).
  static Ref take(T* p) {
    Ref r;
    r.p_ = p;
    return r;
  }
  // Adds a reference of its own.
  static Ref share(T* p) { return take(p ? static_cast<T*>(g_object_ref(p)) : nullptr); }

  Ref(const Ref& o) : p_(o.p_ ? static_cast<T*>(g_object_ref(o.p_)) : nullptr) {}
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Ref() {
    if (p_) g_object_unref(p_);
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Hands the reference to the caller.
  T* release() { return std::exchange(p_, nullptr); }
  void reset() { Ref().swap(*this); }
  void swap(Ref& o) noexcept { std::swap(p_, o.p_); }

 private:
  T* p_ = nullptr;
};

template <auto Free>
struct FreeWith {
  template <typename T>
  void operator()(T* p) const {
    Free(p);
  }
};

using BytesPtr = std::unique_ptr<GBytes, FreeWith<g_bytes_unref>>;
using ByteArrayPtr = std::unique_ptr<GByteArray, FreeWith<g_byte_array_unref>>;
using UriPtr = std::unique_ptr<GUri, FreeWith<g_uri_unref>>;
using CharsPtr = std::unique_ptr<gchar, FreeWith<g_free>>;

// An attached source: destroyed (removed from its context) with its owner.
struct DestroySource {
  void operator()(GSource* s) const {
    g_source_destroy(s);
    g_source_unref(s);
  }
};
using SourcePtr = std::unique_ptr<GSource, DestroySource>;

// A GError out-parameter: call(..., err.out()); then test and read it; freed with its owner.
class Error {
 public:
  Error() = default;
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;
  ~Error() { g_clear_error(&e_); }
  GError** out() {
    g_clear_error(&e_);
    return &e_;
  }
  const GError* get() const { return e_; }
  explicit operator bool() const { return e_ != nullptr; }
  const char* message(const char* none = "unknown error") const { return e_ ? e_->message : none; }
  bool matches(GQuark domain, int code) const { return g_error_matches(e_, domain, code); }

 private:
  GError* e_ = nullptr;
};

// An in-flight async call's state: `on_ready(fn)` gives the GAsyncReadyCallback and its data; `fn`
// runs once with the source and result and is freed after.
template <typename F>
struct ReadyCall {
  GAsyncReadyCallback callback;
  gpointer data;
};
template <typename F>
ReadyCall<F> on_ready(F fn) {
  return {[](GObject* src, GAsyncResult* res, gpointer p) {
            std::unique_ptr<F> f(static_cast<F*>(p));
            (*f)(src, res);
          },
          new F(std::move(fn))};
}

// A shared owner as a callback's data: `held(p)` is the data, `free_held<T>` its destroy notify.
template <typename T>
gpointer held(std::shared_ptr<T> p) {
  return new std::shared_ptr<T>(std::move(p));
}
template <typename T>
void free_held(gpointer p) {
  delete static_cast<std::shared_ptr<T>*>(p);
}
template <typename T>
T* held_object(gpointer p) {
  return static_cast<std::shared_ptr<T>*>(p)->get();
}

// Connects `handler` with a value of `T` as its data, freed when the handler is disconnected or
// its instance goes.
template <typename T>
gulong connect_owning(gpointer instance, const char* signal, GCallback handler, T value) {
  return g_signal_connect_data(instance, signal, handler, new T(std::move(value)),
                               [](gpointer p, GClosure*) { delete static_cast<T*>(p); }, GConnectFlags(0));
}

}  // namespace qv
