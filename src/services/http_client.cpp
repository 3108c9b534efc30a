/*
 * Sends one HTTP message and gathers the whole reply in memory through a chain of asynchronous
 * callbacks. A single Job owns everything the request needs and is moved from send_and_read into
 * each callback in turn, until finish destroys it and calls done.
 */
#include "services/http_client.h"

#include <memory>

#include "glib/owned.h"

namespace qv::net {

namespace {

struct Job {
  Ref<SoupMessage> msg;
  Ref<GCancellable> cancellable = Ref<GCancellable>::take(g_cancellable_new());
  std::unique_ptr<Watchdog> wd;
  Ref<GInputStream> stream;
  std::function<void(Reply)> done;
  Reply reply;
};
using JobPtr = std::unique_ptr<Job>;

// Callback and reply are moved out first, because the reset destroys the Job that holds them.
void finish(JobPtr job) {
  auto done = std::move(job->done);
  Reply r = std::move(job->reply);
  job.reset();  // the request's objects go before the caller hears of it
  done(std::move(r));
}

void read_more(JobPtr job) {
  // The lambda takes over the unique_ptr, but the Job stays at the same address, so j remains
  // usable for starting the read.
  Job* j = job.get();
  auto got = on_ready([job = std::move(job)](GObject* src, GAsyncResult* res) mutable {
    Error err;
    BytesPtr bytes(g_input_stream_read_bytes_finish(G_INPUT_STREAM(src), res, err.out()));
    if (!bytes) {
      job->reply.body_failed = true;
      job->reply.error = error_text(err.get(), job->wd.get());
      finish(std::move(job));
      return;
    }
    gsize n = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &n));
    job->reply.body.append(data, n);
    // An empty chunk means end of stream, whereas a failed read gives null above.
    if (n == 0) {
      job->reply.ok = true;
      finish(std::move(job));
      return;
    }
    job->wd->touch();
    read_more(std::move(job));
  });
  g_input_stream_read_bytes_async(j->stream.get(), 64 * 1024, G_PRIORITY_DEFAULT, j->cancellable.get(), got.callback,
                                  got.data);
}

}  // namespace

void send_and_read(SoupMessage* msg, Timeouts timeouts, std::function<void(Reply)> done) {
  auto job = std::make_unique<Job>();
  job->msg = Ref<SoupMessage>::share(msg);
  job->done = std::move(done);
  job->wd = std::make_unique<Watchdog>(job->cancellable.get(), timeouts);
  job->wd->watch(msg);
  GCancellable* cancellable = job->cancellable.get();
  auto sent = on_ready([job = std::move(job)](GObject* src, GAsyncResult* res) mutable {
    Error err;
    job->stream = Ref<GInputStream>::take(soup_session_send_finish(SOUP_SESSION(src), res, err.out()));
    // No headers arrived, so body_failed stays false and tells this case from a broken body.
    if (!job->stream) {
      job->reply.error = error_text(err.get(), job->wd.get());
      finish(std::move(job));
      return;
    }
    // An HTTP error status such as 404 is no transport failure: the body is still read and ok
    // becomes true.
    job->reply.status = soup_message_get_status(job->msg.get());
    const char* ct = soup_message_headers_get_one(soup_message_get_response_headers(job->msg.get()), "Content-Type");
    job->reply.content_type = ct ? ct : "";
    job->wd->touch();
    read_more(std::move(job));
  });
  soup_session_send_async(session(), msg, G_PRIORITY_DEFAULT, cancellable, sent.callback, sent.data);
}

}  // namespace qv::net
