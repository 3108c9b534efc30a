// Images of a clipped article that cannot be shown: those on the article platform's image service that the
// server could not copy (that service refuses requests from other sites), and media the clip marked as
// placeholders. The renderer draws them as unavailable instead of a broken image.
import type { Memo } from "@quorvale/proto";

export interface ClipImageHostSettings {
  /** The hosts of the WeChat article image service. */
  wechatImageHosts: string[];
}

// The host names belong to an outside party, so they are settings.
export const clipImageHosts: ClipImageHostSettings = {
  wechatImageHosts: ["mmbiz.qpic.cn", "mmbiz.qlogo.cn"],
};

function hostOf(address: string): string {
  try {
    return new URL(address).hostname.toLowerCase();
  } catch {
    return "";
  }
}

/** The image addresses of a clipped memo to show as unavailable (each also as the renderer may encode it). */
export function unavailableClipImages(memo: Pick<Memo, "linkCard"> | undefined, hosts: ClipImageHostSettings = clipImageHosts): string[] {
  const out = new Set<string>();
  for (const m of memo?.linkCard?.media ?? []) {
    const url = m.originalUrl.trim();
    if (!url) continue;
    const unmirrored = m.kind !== "video" && m.status === "external" && hosts.wechatImageHosts.includes(hostOf(url));
    if (!unmirrored && m.status !== "placeholder") continue;
    out.add(url);
    try {
      out.add(encodeURI(decodeURI(url)));
    } catch {
      // a malformed escape: the address as written is all there is
    }
  }
  return [...out];
}
