/*
 * Answers the update commands by fetching a manifest, streaming the package it names to disk and
 * handing the checked package to the installer. A check that finds a newer release stores it in a
 * process-wide map under a rid; download and install look it up by that number, so the check has
 * to come first. A transfer is one Download object passed from callback to callback, which writes
 * each chunk to a part file and feeds it to the verifier until finish verifies, renames and
 * reports. One mutex guards the map, since commands, network callbacks and a worker thread use it.
 * A generation number lets a restarted download displace the running one.
 */
#include "updater/updater.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "glib/owned.h"
#include "registry/registry.h"
#include "services/http_client.h"
#include "services/net.h"
#include "updater/manifest.h"
#include "updater/minisign.h"
#include "webshell/main_thread.h"
#include "webshell/webshell.h"

namespace qv::updater {

namespace {

// One release that a check has offered. The cancellable is a reference counted by hand: whoever
// replaces or clears it must unref it, and copying an Update adds no reference.
struct Update {
  Release release;
  std::string package;       // verified package on disk, once downloaded
  uint64_t generation = 0;   // of the latest download; older ones stop
  GCancellable* cancellable = nullptr;
};

// `mu` guards both the counter and the map; hold it for every access and copy out what is needed
// before slow work.
struct State {
  std::mutex mu;
  uint32_t next_rid = 1;
  std::map<uint32_t, Update> updates;
};

State& state() {
  static State s;
  return s;
}

using Done = std::function<void(std::optional<std::string> error)>;

// Everything one transfer needs, with a single owner at a time. Each callback captures the pointer
// and passes it on, so dropping it closes the file and releases the request.
struct Download {
  WebShell* shell;
  std::string window;
  uint32_t rid;
  uint64_t generation;
  std::string part, final_path;
  Ref<GCancellable> cancellable;
  Ref<SoupMessage> msg;
  Ref<GInputStream> stream;
  std::unique_ptr<net::Watchdog> wd;
  std::unique_ptr<minisign::Verifier> verifier;
  int fd = -1;
  Done done;
  ~Download() {
    if (fd >= 0) ::close(fd);
  }
};
using DownloadPtr = std::unique_ptr<Download>;

// The closure copies the window name and payload because the Download may be gone by the time it
// runs. The shell is a bare pointer and must outlive the posted call.
void emit(const Download& d, const char* event, Json data) {
  Json payload = Json::object();
  payload["rid"] = d.rid;
  payload["event"] = event;
  payload["data"] = std::move(data);
  WebShell* shell = d.shell;
  std::string window = d.window;
  ui::post([shell, window, payload] { shell->emit(window, "updater://download", payload); });
}

// The common end of a transfer, good or bad: it takes ownership, settles the files and the map
// entry, and calls `done` once. Each step runs only while no error is set, so the first error is
// the one reported.
void finish(DownloadPtr d, std::optional<std::string> error) {
  if (d->fd >= 0) {
    // The data is synced before the rename, so that the final name does not come to stand for
    // bytes that never reached the disk.
    if (!error && ::fsync(d->fd) != 0) error = std::string("disk sync failed: ") + std::strerror(errno);
    ::close(d->fd);
    d->fd = -1;
  }
  // The signature is checked while the data still has its part name; a package that fails never
  // gets the final one.
  if (!error) error = d->verifier->finish();
  if (!error && ::rename(d->part.c_str(), d->final_path.c_str()) != 0)
    error = std::string("disk: cannot keep the package: ") + std::strerror(errno);
  if (error) ::unlink(d->part.c_str());  // a package that failed its check is never kept
  {
    auto& s = state();
    std::lock_guard lock(s.mu);
    auto it = s.updates.find(d->rid);
    // If a restart raised the entry from generation 1 to 2, the ending download 1 does not match
    // and must leave the entry alone: its cancellable now belongs to download 2. The entry may
    // also be gone altogether.
    if (it != s.updates.end() && it->second.generation == d->generation) {
      if (!error) it->second.package = d->final_path;
      if (it->second.cancellable) g_object_unref(it->second.cancellable);
      it->second.cancellable = nullptr;
    } else if (!error) {
      // A newer download of the same update took over meanwhile.
      ::unlink(d->final_path.c_str());
      error = "network: the download was replaced by a newer one";
    }
  }
  if (!error) emit(*d, "Finished", Json::object());
  // `done` is moved out so that the Download, with its file and stream, is released before the
  // callback runs.
  auto done = std::move(d->done);
  d.reset();
  done(std::move(error));
}

void read_more(DownloadPtr d) {
  // Taken before the capture below empties `d`. It stays valid for the read call because the
  // pending callback owns the object.
  Download* raw = d.get();
  auto got = on_ready([d = std::move(d)](GObject* src, GAsyncResult* res) mutable {
    Error err;
    BytesPtr bytes(g_input_stream_read_bytes_finish(G_INPUT_STREAM(src), res, err.out()));
    // Null means failure or cancellation; the end of the stream arrives as an empty, non-null
    // block instead.
    if (!bytes) {
      std::string why = net::error_text(err.get(), d->wd.get());
      finish(std::move(d), "network: the download failed: " + why);
      return;
    }
    gsize n = 0;
    const auto* data = static_cast<const uint8_t*>(g_bytes_get_data(bytes.get(), &n));
    if (n == 0) {
      d->wd->stop();
      finish(std::move(d), std::nullopt);
      return;
    }
    d->wd->touch();
    // write may accept only part of the block, so the loop advances by what was taken and retries
    // after an interrupting signal.
    for (gsize off = 0; off < n;) {
      ssize_t w = ::write(d->fd, data + off, n - off);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        finish(std::move(d), std::string("disk write failed: ") + std::strerror(errno));
        return;
      }
      off += static_cast<gsize>(w);
    }
    // The verifier sees the same bytes in the same order as the file, which is why finish need not
    // read the package back.
    d->verifier->update(data, n);
    Json progress = Json::object();
    // This is the size of this block, not a running total; a listener has to add the values up.
    progress["chunkLength"] = n;
    emit(*d, "Progress", std::move(progress));
    // Asks for the next block only once this one is written, so at most one read is pending per
    // transfer.
    read_more(std::move(d));
  });
  g_input_stream_read_bytes_async(raw->stream.get(), 64 * 1024, G_PRIORITY_DEFAULT, raw->cancellable.get(), got.callback, got.data);
}

// Network thread.
void start_download(DownloadPtr d, const std::string& url) {
  d->msg = Ref<SoupMessage>::take(soup_message_new("GET", url.c_str()));
  // libsoup returns null for an address it cannot parse.
  if (!d->msg) {
    finish(std::move(d), "manifest: the package address is not valid");
    return;
  }
  d->wd = std::make_unique<net::Watchdog>(d->cancellable.get(), net::Timeouts{30'000, 60'000});
  d->wd->watch(d->msg.get());
  // Both pointers are read out first, since the capture below leaves `d` empty.
  SoupMessage* msg = d->msg.get();
  GCancellable* c = d->cancellable.get();
  auto sent = on_ready([d = std::move(d)](GObject* src, GAsyncResult* res) mutable {
    Error err;
    d->stream = Ref<GInputStream>::take(soup_session_send_finish(SOUP_SESSION(src), res, err.out()));
    if (!d->stream) {
      std::string why = net::error_text(err.get(), d->wd.get());
      finish(std::move(d), "network: the download failed: " + why);
      return;
    }
    guint status = soup_message_get_status(d->msg.get());
    if (status != 200) {
      finish(std::move(d), "network: the package server answered HTTP " + std::to_string(status));
      return;
    }
    // The file is created only after a 200 answer, so a refused request leaves nothing on disk.
    // The mode limits it to the current user.
    d->fd = ::open(d->part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (d->fd < 0) {
      finish(std::move(d), std::string("disk: cannot create the download file: ") + std::strerror(errno));
      return;
    }
    goffset length = soup_message_headers_get_content_length(soup_message_get_response_headers(d->msg.get()));
    Json started = Json::object();
    // libsoup gives 0 when the length is not known, and the event then carries null.
    started["contentLength"] = length > 0 ? Json(static_cast<uint64_t>(length)) : Json(nullptr);
    emit(*d, "Started", std::move(started));
    d->wd->touch();
    read_more(std::move(d));
  });
  soup_session_send_async(net::session(), msg, G_PRIORITY_DEFAULT, c, sent.callback, sent.data);
}

// The version comes from the manifest and becomes part of a file name, so separators must not
// survive: "1.2+b/3" becomes "1.2_b_3".
std::string safe_version(const std::string& v) {
  std::string out;
  for (char ch : v) out += (g_ascii_isalnum(ch) || ch == '.' || ch == '-') ? ch : '_';
  return out;
}

// Settings and parsed key that the command handlers and their callbacks hold jointly. When `key`
// is empty, `key_error` says why.
struct Shared {
  WebShell* shell;
  Settings settings;
  std::optional<minisign::PublicKey> key;
  std::string key_error;
};

// Starts (or restarts) the download of update `rid` for `window`; `done` runs on the network thread.
std::optional<std::string> download(std::shared_ptr<Shared> sh, uint32_t rid, const std::string& window, Done done) {
  // An error returned from this function means that `done` will not be called; an empty result
  // means that finish will call it later. Callers can therefore answer in exactly one of the two
  // places.
  if (!sh->key) return "signature: " + sh->key_error;
  std::string sig_error;
  Release release;
  uint64_t generation;
  Ref<GCancellable> cancellable = Ref<GCancellable>::take(g_cancellable_new());
  {
    auto& s = state();
    std::lock_guard lock(s.mu);
    auto it = s.updates.find(rid);
    if (it == s.updates.end()) return "network: no such update (check again)";
    Update& u = it->second;
    // A new download of the same update ends the one before it.
    if (u.cancellable) {
      g_cancellable_cancel(u.cancellable);
      g_object_unref(u.cancellable);
    }
    // The map and the Download each hold their own reference, so either may let go first.
    u.cancellable = G_CANCELLABLE(g_object_ref(cancellable.get()));
    // Clearing the path makes install refuse this rid until the new download has finished.
    u.package.clear();
    // Raised under the lock, so each download of this entry gets its own number and finish can
    // tell whether it is still the latest.
    generation = ++u.generation;
    release = u.release;
  }
  auto sig = minisign::parse_signature(release.signature, sig_error);
  if (!sig) return sig_error;
  std::string dir = sh->settings.cache_dir + "/updates";
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) return std::string("disk: cannot create ") + dir + ": " + std::strerror(errno);
  auto d = std::make_unique<Download>();
  d->shell = sh->shell;
  d->window = window;
  d->rid = rid;
  d->generation = generation;
  std::string base = dir + "/quorvale-" + safe_version(release.version) + "-" + kPlatform;
  // With rid 3 and generation 2 the name ends in ".3-2.part", so a displaced download that is
  // still winding down does not write into its successor's file.
  d->part = base + "." + std::to_string(rid) + "-" + std::to_string(generation) + ".part";
  d->final_path = base + ".AppImage";
  d->cancellable = std::move(cancellable);
  d->verifier = std::make_unique<minisign::Verifier>(*sh->key, *sig);
  d->done = std::move(done);
  std::string url = release.url;
  // The posted closure carries a bare pointer and must run exactly once, because start_download
  // takes ownership back from it.
  auto* held = d.release();
  net::post([held, url] { start_download(DownloadPtr(held), url); });
  return std::nullopt;
}

// Copies the path under the lock and installs outside it, so other commands do not wait for the
// package to be copied.
std::optional<std::string> install(std::shared_ptr<Shared> sh, uint32_t rid) {
  std::string package;
  {
    auto& s = state();
    std::lock_guard lock(s.mu);
    auto it = s.updates.find(rid);
    if (it == s.updates.end()) return "install-failed: no such update (check again)";
    package = it->second.package;
  }
  if (package.empty()) return "install-failed: the update has not been downloaded";
  gchar* name = g_path_get_basename(package.c_str());
  std::string file_name = name;
  g_free(name);
  auto error = install_package(package, file_name, sh->settings.target());
  // After success the rid is spent. After a failure the entry stays, and install can be tried
  // again without another download.
  if (!error) {
    std::lock_guard lock(state().mu);
    state().updates.erase(rid);
  }
  return error;
}

uint32_t rid_of(Call& c) {
  uint32_t rid = c.args.u32("rid");
  return rid;
}

}  // namespace

void register_commands(Registry& reg, WebShell& shell, Settings settings) {
  auto sh = std::make_shared<Shared>();
  sh->shell = &shell;
  sh->settings = std::move(settings);
  // A key that does not parse does not stop the registration; check and download then answer with
  // the stored reason.
  sh->key = minisign::parse_public_key(sh->settings.public_key, sh->key_error);
  if (!sh->key) std::fprintf(stderr, "[warn] updater: the configured %s; updates cannot be installed\n", sh->key_error.c_str());

  reg.plugin_task("updater", "check", [sh](Call& c) {
    Responder r = c.defer();
    std::string endpoint = sh->settings.endpoint;
    net::post([sh, r, endpoint] {
      SoupMessage* msg = soup_message_new("GET", endpoint.c_str());
      if (!msg) {
        r.reject(Json("manifest: the update address is not valid"));
        return;
      }
      net::send_and_read(msg, net::Timeouts{30'000, 60'000}, [sh, r](net::Reply reply) {
        if (!reply.ok) {
          r.reject(Json("network: the update check failed: " + reply.error));
          return;
        }
        if (reply.status != 200) {
          r.reject(Json("manifest: the update server answered HTTP " + std::to_string(reply.status)));
          return;
        }
        std::string error;
        auto release = parse_manifest(reply.body, error);
        if (!release) {
          r.reject(Json(error));
          return;
        }
        // A signature that does not decode, or one made by another key, is refused before anything
        // is offered for download.
        auto sig = minisign::parse_signature(release->signature, error);
        if (!sig) {
          r.reject(Json(error));
          return;
        }
        if (!sh->key) {
          r.reject(Json("signature: " + sh->key_error));
          return;
        }
        if (sig->key_id != sh->key->key_id) {
          r.reject(Json("signature: the update is signed with another key than the configured one"));
          return;
        }
        // This comes after the signature checks, so a manifest signed with another key is reported
        // as an error even when its version is not newer. Null tells the caller that there is no
        // update.
        if (!is_newer(release->version, sh->settings.current_version)) {
          r.resolve(Json(nullptr));
          return;
        }
        uint32_t rid;
        {
          std::lock_guard lock(state().mu);
          // Numbering starts at 1. Each check that finds an update adds a new entry, even for a
          // version offered before.
          rid = state().next_rid++;
          state().updates[rid] = Update{*release, {}, 0, nullptr};
        }
        Json out = Json::object();
        out["rid"] = rid;
        out["currentVersion"] = sh->settings.current_version;
        out["version"] = release->version;
        out["date"] = release->pub_date ? Json(*release->pub_date) : Json(nullptr);
        out["body"] = release->notes;
        out["rawJson"] = release->raw;
        r.resolve(out);
      });
      g_object_unref(msg);
    });
    return Json(nullptr);
  });

  reg.plugin_task("updater", "download", [sh](Call& c) {
    uint32_t rid = rid_of(c);
    Responder r = c.defer();
    // The callback runs on the network thread once the transfer ends, while `err` below covers
    // failures before it started; only one of them answers.
    auto err = download(sh, rid, c.window(), [r](std::optional<std::string> e) {
      if (e) r.reject(Json(*e));
      else r.resolve(Json(nullptr));
    });
    if (err) r.reject(Json(*err));
    return Json(nullptr);
  });

  reg.plugin_task("updater", "install", [sh](Call& c) {
    uint32_t rid = rid_of(c);
    // This command answers directly, without a responder: the installation is done when the
    // handler returns, and a failure is thrown.
    if (auto err = install(sh, rid)) throw CommandError(*err);
    return Json(nullptr);
  });

  reg.plugin_task("updater", "download_and_install", [sh](Call& c) {
    uint32_t rid = rid_of(c);
    Responder r = c.defer();
    auto err = download(sh, rid, c.window(), [sh, r, rid](std::optional<std::string> e) {
      if (e) return r.reject(Json(*e));
      // Installing copies a whole package: not on the network thread.
      std::thread([sh, r, rid] {
        // The detached thread holds its own share of `sh`, so the settings stay alive until the
        // installation ends.
        if (auto ie = install(sh, rid)) r.reject(Json(*ie));
        else r.resolve(Json(nullptr));
      }).detach();
    });
    if (err) r.reject(Json(*err));
    return Json(nullptr);
  });
}

}  // namespace qv::updater
