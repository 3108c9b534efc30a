// The shell's HTTP service as a fetch function: inside the shell every server request goes through it
// (it carries every Set-Cookie header of an answer and has the shell's time-outs).
export type FetchFn = (input: RequestInfo | URL, init?: RequestInit) => Promise<Response>;

let loading: Promise<FetchFn> | undefined;

/** Loads the shell's fetch on first use and keeps it for the page's life. */
export function loadShellFetch(): Promise<FetchFn> {
  loading ??= import("../platform/http").then((m) => m.fetch as FetchFn);
  loading.catch(() => {
    loading = undefined;
  });
  return loading;
}
