// A fake of WeChat's QR sign-in: the QR-connect page (its QR image, chrome texts and a quick-login
// variant), a test "scan" that sends the page to the redirect address, the official account's
// authorisation page and the code exchange.
import { escapeHtml, html, json, redirect, startFake, token, type FakeServer } from "./common.js";

export interface FakeWechatUser {
  unionid: string;
  /** The exchange answers the open id alone, as for an app not tied to an open-platform account. */
  withoutUnionid?: boolean;
  nickname: string;
  headimgurl?: string;
}

export interface FakeWechat extends FakeServer {
  /** Origin of the code exchange, for the server's settings. */
  apiOrigin: string;
  /** The user the next scan or code belongs to. */
  setUser(user: FakeWechatUser): void;
  /**
   * Scans the QR page shown last: its page goes on to the redirect address with a fresh code. `state`
   * replaces the page's own state in that redirect (a replay of an earlier attempt's answer).
   */
  scan(opts?: { state?: string }): void;
  /** A fresh code for the current user, as the provider would send it. */
  issueCode(): string;
  /** QR pages opened, newest last. */
  pages: { redirectUri: string; state: string; quick: boolean }[];
}

// 1x1 PNG, stretched by the page (the quick-login avatar).
const PNG = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==", "base64");

// The QR image: opaque black modules on white, as the provider's is, so a capture can tell it from the
// page colour around it.
const QR_MODULES = 21;
const QR_SVG = (() => {
  const cells: string[] = [];
  for (let y = 0; y < QR_MODULES; y++)
    for (let x = 0; x < QR_MODULES; x++) if ((x * 7 + y * 13 + x * y) % 3 === 0) cells.push(`<rect x="${x}" y="${y}" width="1" height="1"/>`);
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${QR_MODULES} ${QR_MODULES}" width="200" height="200" shape-rendering="crispEdges"><rect width="${QR_MODULES}" height="${QR_MODULES}" fill="#fff"/><g fill="#000">${cells.join("")}</g></svg>`;
})();

/** `publicOrigin`: where pages reach the fake when a test routes another origin to it (default its own). */
export async function startFakeWechat(opts: { host?: string; appName?: string; quickLogin?: boolean; publicOrigin?: string } = {}): Promise<FakeWechat> {
  let user: FakeWechatUser = { unionid: "wx-union-1", nickname: "微信用户" };
  const codes = new Map<string, FakeWechatUser>();
  const scanned = new Map<string, { code: string; state?: string }>();
  const pages: FakeWechat["pages"] = [];
  const uuids: string[] = [];
  let selfUrl = "";
  const issueCode = () => {
    const code = token(8);
    codes.set(code, user);
    return code;
  };
  const fake = await startFake(opts.host ?? "127.0.0.4", (_req, res, url) => {
    const q = url.searchParams;
    if (url.pathname === "/connect/qrconnect") {
      const uuid = token(6);
      uuids.push(uuid);
      const quick = opts.quickLogin === true || q.get("quick") === "1";
      pages.push({ redirectUri: q.get("redirect_uri") ?? "", state: q.get("state") ?? "", quick });
      const target = JSON.stringify({ redirect: q.get("redirect_uri") ?? "", state: q.get("state") ?? "" });
      const name = escapeHtml(opts.appName ?? "Quorvale");
      const body = quick
        ? `<div class="title">「${name}」</div><img src="/avatar.png" width="64" height="64"><button style="width:200px;height:40px">微信快捷登录</button><p>使用微信快捷登录</p>`
        : `<div class="title">「${name}」</div><p>使用微信扫一扫登录</p><img id="qr" src="/qrcode/${uuid}.svg" width="200" height="200"><p class="name">${name}</p>`;
      return html(
        res,
        200,
        `<div style="padding:40px;background:#f0f0f0">${body}</div>
         <script>
           var t = ${target};
           (function poll() {
             fetch("/poll?uuid=${uuid}").then(function (r) { return r.json(); }).then(function (a) {
               if (a.code) location.href = t.redirect + (t.redirect.indexOf("?") < 0 ? "?" : "&") + "code=" + encodeURIComponent(a.code) + "&state=" + encodeURIComponent(a.state || t.state);
               else setTimeout(poll, 200);
             }, function () { setTimeout(poll, 500); });
           })();
         </script>`,
      );
    }
    if (url.pathname.startsWith("/qrcode/")) {
      res.writeHead(200, { "content-type": "image/svg+xml" });
      res.end(QR_SVG);
      return;
    }
    if (url.pathname === "/avatar.png") {
      res.writeHead(200, { "content-type": "image/png" });
      res.end(PNG);
      return;
    }
    if (url.pathname === "/connect/zh_CN/htmledition/js/wxLogin.js") {
      // The web widget: a frame of the QR-connect page inside the element named by `id`.
      res.writeHead(200, { "content-type": "text/javascript" });
      res.end(`window.WxLogin = function (o) {
        var f = document.createElement("iframe");
        f.src = ${JSON.stringify(selfUrl)} + "/connect/qrconnect?appid=" + o.appid + "&scope=" + o.scope +
          "&redirect_uri=" + o.redirect_uri + "&state=" + o.state + "&self_redirect=" + (o.self_redirect ? "true" : "false");
        f.width = 300; f.height = 400;
        document.getElementById(o.id).appendChild(f);
      };`);
      return;
    }
    if (url.pathname === "/poll") {
      const got = scanned.get(q.get("uuid") ?? "");
      return json(res, 200, { code: got?.code ?? "", state: got?.state ?? "" });
    }
    if (url.pathname === "/connect/oauth2/authorize") {
      const back = new URL(q.get("redirect_uri") ?? "");
      back.searchParams.set("code", issueCode());
      back.searchParams.set("state", q.get("state") ?? "");
      return redirect(res, back.href);
    }
    if (url.pathname === "/sns/oauth2/access_token") {
      const who = codes.get(q.get("code") ?? "");
      codes.delete(q.get("code") ?? "");
      if (!who) return json(res, 200, { errcode: 40029, errmsg: "invalid code" });
      return json(res, 200, {
        access_token: token(),
        openid: `o-${who.unionid}`,
        ...(who.withoutUnionid ? {} : { unionid: who.unionid }),
        nickname: who.nickname,
        headimgurl: who.headimgurl ?? "",
      });
    }
    json(res, 404, { error: "not_found" });
  });
  selfUrl = opts.publicOrigin ?? fake.url;
  return {
    ...fake,
    apiOrigin: fake.url,
    pages,
    setUser: (u) => {
      user = u;
    },
    scan: (o = {}) => {
      const uuid = uuids.at(-1);
      if (uuid) scanned.set(uuid, { code: issueCode(), state: o.state });
    },
    issueCode,
  };
}
