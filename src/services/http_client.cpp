#include "services/http_client.h"

#include <memory>

namespace qv::net {

namespace {

struct Job {
  SoupMessage* msg;
  GCancellable* cancellable;
  std::unique_ptr<Watchdog> wd;
  GInputStream* stream = nullptr;
  std::function<void(Reply)> done;
  Reply reply;
  ~Job() {
    wd.reset();
    if (stream) g_object_unref(stream);
    g_object_unref(msg);
    g_object_unref(cancellable);
  }
};

void read_more(Job* job);

void on_read(GObject* src, GAsyncResult* res, gpointer p) {
  auto* job = static_cast<Job*>(p);
  GError* err = nullptr;
  GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(src), res, &err);
  if (!bytes) {
    job->reply.body_failed = true;
    job->reply.error = error_text(err, job->wd.get());
    g_error_free(err);
    auto done = std::move(job->done);
    Reply r = std::move(job->reply);
    delete job;
    done(std::move(r));
    return;
  }
  gsize n = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &n));
  job->reply.body.append(data, n);
  g_bytes_unref(bytes);
  if (n == 0) {
    job->reply.ok = true;
    auto done = std::move(job->done);
    Reply r = std::move(job->reply);
    delete job;
    done(std::move(r));
    return;
  }
  job->wd->touch();
  read_more(job);
}

void read_more(Job* job) {
  g_input_stream_read_bytes_async(job->stream, 64 * 1024, G_PRIORITY_DEFAULT, job->cancellable, on_read, job);
}

}  // namespace

void send_and_read(SoupMessage* msg, Timeouts timeouts, std::function<void(Reply)> done) {
  auto* job = new Job{SOUP_MESSAGE(g_object_ref(msg)), g_cancellable_new(), nullptr, nullptr, std::move(done), {}};
  job->wd = std::make_unique<Watchdog>(job->cancellable, timeouts);
  job->wd->watch(msg);
  soup_session_send_async(
      session(), msg, G_PRIORITY_DEFAULT, job->cancellable,
      [](GObject* src, GAsyncResult* res, gpointer p) {
        auto* job = static_cast<Job*>(p);
        GError* err = nullptr;
        job->stream = soup_session_send_finish(SOUP_SESSION(src), res, &err);
        if (!job->stream) {
          job->reply.error = error_text(err, job->wd.get());
          g_error_free(err);
          auto done = std::move(job->done);
          Reply r = std::move(job->reply);
          delete job;
          done(std::move(r));
          return;
        }
        job->reply.status = soup_message_get_status(job->msg);
        const char* ct = soup_message_headers_get_one(soup_message_get_response_headers(job->msg), "Content-Type");
        job->reply.content_type = ct ? ct : "";
        job->wd->touch();
        read_more(job);
      },
      job);
}

}  // namespace qv::net
