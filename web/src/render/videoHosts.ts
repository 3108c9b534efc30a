// Recognition of platform video links. The host names belong to outside parties, so they are settings.

export interface VideoHostSettings {
  bilibiliPlayerHost: string;
  bilibiliWebHosts: string[];
  wechatArticleHost: string;
}

export const videoHosts: VideoHostSettings = {
  bilibiliPlayerHost: "player.bilibili.com",
  bilibiliWebHosts: ["bilibili.com", "www.bilibili.com", "m.bilibili.com"],
  wechatArticleHost: "mp.weixin.qq.com",
};

export interface PlatformVideo {
  embedUrl: string;
  externalUrl: string;
  provider: "bilibili" | "wechat";
}

const BILIBILI_VIDEO_PATH = /^\/video\/(BV[A-Za-z0-9]+|av(\d+))\/?$/;

/** The platform video an address points to, or null for anything else (non-https, unparsable, unknown). */
export function recognizePlatformVideo(address: string, hosts: VideoHostSettings = videoHosts): PlatformVideo | null {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return null;
  }
  if (url.protocol !== "https:") return null;
  const host = url.hostname.toLowerCase();
  const q = url.searchParams;
  if (host === hosts.bilibiliPlayerHost && url.pathname === "/player.html") {
    if ((q.get("bvid") ?? "") !== "" || (q.get("aid") ?? "") !== "") {
      return { embedUrl: address, externalUrl: address, provider: "bilibili" };
    }
    return null;
  }
  if (hosts.bilibiliWebHosts.includes(host)) {
    const m = BILIBILI_VIDEO_PATH.exec(url.pathname);
    if (!m) return null;
    let embed = `https://${hosts.bilibiliPlayerHost}/player.html?` + (m[2] ? `aid=${m[2]}` : `bvid=${m[1]}`);
    const page = q.get("p") ?? "";
    if (/^\d+$/.test(page) && Number(page) > 1) embed += `&page=${Number(page)}`;
    return { embedUrl: embed, externalUrl: address, provider: "bilibili" };
  }
  if (host === hosts.wechatArticleHost && url.pathname === "/mp/readtemplate") {
    if (q.get("t") === "pages/video_player_tmpl" && (q.get("vid") ?? "").startsWith("wxv_")) {
      return { embedUrl: address, externalUrl: address, provider: "wechat" };
    }
  }
  return null;
}
