// A fake of Sign in with Apple: a consent page that posts its answer as a form ("form_post") to the
// redirect URI, RS256 identity tokens and the key set to check them. The page reports what it can
// reach of the window it runs in (the app's bridge, the app's own pages).
import { createSign, generateKeyPairSync } from "node:crypto";
import { escapeHtml, html, json, startFake, token, type FakeServer } from "./common.js";

export interface FakeAppleOptions {
  host?: string;
  clientId: string;
  user: { sub: string; firstName?: string; lastName?: string; email?: string };
}

export interface FakeApple extends FakeServer {
  /** Whether the consent page answers by itself once it has reported (tests of windows they cannot click). */
  setAutoDecision(decision: "continue" | "cancel" | null): void;
  keysUrl: string;
  issuer: string;
  /** What each consent page found: the type of `window.__QV_BRIDGE__` and whether app://quorvale/ loaded. */
  reports: { bridge: string; appPage: string }[];
}

export async function startFakeApple(opts: FakeAppleOptions): Promise<FakeApple> {
  const { privateKey, publicKey } = generateKeyPairSync("rsa", { modulusLength: 2048 });
  const kid = token(4);
  const reports: FakeApple["reports"] = [];
  let issuer = "";
  let auto: "continue" | "cancel" | null = null;
  const idToken = (state: string) => {
    const b64 = (v: unknown) => Buffer.from(JSON.stringify(v)).toString("base64url");
    const now = Math.floor(Date.now() / 1000);
    const body = `${b64({ alg: "RS256", kid, typ: "JWT" })}.${b64({ iss: issuer, aud: opts.clientId, sub: opts.user.sub, email: opts.user.email, iat: now, exp: now + 600, nonce_supported: true, state })}`;
    const sign = createSign("RSA-SHA256");
    sign.update(body);
    return `${body}.${sign.sign(privateKey).toString("base64url")}`;
  };
  const fake = await startFake(opts.host ?? "127.0.0.3", (req, res, url, body) => {
    const q = url.searchParams;
    if (url.pathname === "/auth/keys") return json(res, 200, { keys: [{ ...publicKey.export({ format: "jwk" }), kid, alg: "RS256", use: "sig" }] });
    if (url.pathname === "/report" && req.method === "POST") {
      reports.push(JSON.parse(body));
      res.writeHead(204).end();
      return;
    }
    if (url.pathname === "/auth/authorize") {
      if (q.get("client_id") !== opts.clientId || q.get("response_mode") !== "form_post" || !q.get("redirect_uri")) {
        return html(res, 400, `<p id="problem">invalid_request</p>`);
      }
      const hidden = ["redirect_uri", "state"].map((k) => `<input type="hidden" name="${k}" value="${escapeHtml(q.get(k) ?? "")}">`).join("");
      return html(
        res,
        200,
        `<h1>Fake Apple</h1><form method="post" action="/auth/decide">${hidden}` +
          `<button id="continue" name="decision" value="continue">Continue</button>` +
          `<button id="cancel" name="decision" value="cancel">Cancel</button></form>` +
          `<script>
            (function () {
              var report = { bridge: typeof window.__QV_BRIDGE__, appPage: "pending" };
              var f = document.createElement("iframe");
              f.style.display = "none";
              var done = function (what) {
                if (report.appPage !== "pending") return;
                report.appPage = what;
                fetch("/report", { method: "POST", body: JSON.stringify(report) }).then(function () {
                  document.body.setAttribute("data-reported", "1");
                  var auto = ${JSON.stringify(auto)};
                  if (auto) document.getElementById(auto).click();
                });
              };
              f.onload = function () {
                var loaded = false;
                try { loaded = !!(f.contentDocument && f.contentDocument.body && f.contentDocument.body.innerHTML); } catch (e) { loaded = true; }
                done(loaded ? "loaded" : "blocked");
              };
              f.onerror = function () { done("blocked"); };
              setTimeout(function () { done("blocked"); }, 1500);
              f.src = "app://quorvale/index.html";
              document.body.appendChild(f);
            })();
          </script>`,
      );
    }
    if (url.pathname === "/auth/decide" && req.method === "POST") {
      const form = new URLSearchParams(body);
      const fields: Record<string, string> =
        form.get("decision") === "continue"
          ? {
              id_token: idToken(form.get("state") ?? ""),
              state: form.get("state") ?? "",
              user: JSON.stringify({ name: { firstName: opts.user.firstName, lastName: opts.user.lastName }, email: opts.user.email }),
            }
          : { error: "user_cancelled_authorize", state: form.get("state") ?? "" };
      const inputs = Object.entries(fields).map(([k, v]) => `<input type="hidden" name="${k}" value="${escapeHtml(v)}">`).join("");
      return html(res, 200, `<form id="post" method="post" action="${escapeHtml(form.get("redirect_uri") ?? "")}">${inputs}</form><script>document.getElementById("post").submit()</script>`);
    }
    json(res, 404, { error: "not_found" });
  });
  issuer = fake.url;
  return {
    ...fake,
    keysUrl: `${fake.url}/auth/keys`,
    issuer,
    reports,
    setAutoDecision: (d) => {
      auto = d;
    },
  };
}
