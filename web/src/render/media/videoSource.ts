// Where an inline video plays from, in order: its external link; inside the shell a cached or stored
// original; when online a stream address; inside the shell and online the original downloaded into the
// cache; outside the shell the plain file address. Inside the shell and offline without a copy it fails.

import type { Attachment } from "@quorvale/proto";

export interface VideoSourceDeps {
  inShell: () => boolean;
  online: () => boolean;
  cachedOriginal: (a: Attachment) => string | null | undefined;
  storedOriginal: (a: Attachment) => Promise<string | null | undefined>;
  stream: (a: Attachment) => Promise<string | null>;
  downloadOriginal: (a: Attachment) => Promise<string | null | undefined>;
  fileAddress: (a: Attachment) => string;
}

export async function resolveVideoSource(a: Attachment, deps: VideoSourceDeps): Promise<string | null> {
  if (a.externalLink) return a.externalLink;
  const shell = deps.inShell();
  if (shell) {
    const cached = deps.cachedOriginal(a);
    if (cached) return cached;
    const stored = await deps.storedOriginal(a).catch(() => null);
    if (stored) return stored;
  }
  if (deps.online()) {
    const streamed = await deps.stream(a).catch(() => null);
    if (streamed) return streamed;
    if (shell) {
      const downloaded = await deps.downloadOriginal(a).catch(() => null);
      if (downloaded) return downloaded;
    }
  }
  return shell ? null : deps.fileAddress(a);
}
