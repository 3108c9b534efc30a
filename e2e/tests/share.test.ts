// Sharing, printing and opening addresses in the real shell, driven by a fixture page that calls the
// commands in turn and reports each answer; the test does what a user would in between (looks at the
// popover, reads the clipboard, answers the print dialog) and tells the page to go on by leaving a file
// in the data directory, which the page watches through the file service.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { OUT_DIR, allWindowsOf, imageStats, makeProfile, screenshotWindow, spawnShell, waitFor, windowName, type Profile } from "../src/harness";

const cleanups: Array<() => Promise<void> | void> = [];
afterEach(async () => {
  while (cleanups.length) await cleanups.pop()!();
});

function fixturePage(dataDir: string): string {
  const dir = mkdtempSync(path.join(tmpdir(), "qv-e2e-share-"));
  cleanups.push(() => rmSync(dir, { recursive: true, force: true }));
  writeFileSync(
    path.join(dir, "index.html"),
    `<!doctype html><html><head><meta charset="UTF-8"><title>share</title><script src="/page.js"></script></head>` +
      `<body style="font: 18px sans-serif"><h1>Printed memo</h1><p>Remember the blue notebook.</p></body></html>`,
  );
  writeFileSync(
    path.join(dir, "page.js"),
    `const bridge = window.__QV_BRIDGE__;
     if (bridge.label !== "main") throw new Error("not the main window");
     const report = (line) => bridge.invoke("qv_test_report", { line });
     const answer = (cmd, args) => bridge.invoke(cmd, args).then((v) => "ok " + JSON.stringify(v), (e) => "err " + String(e && e.message || e));
     const step = async (name) => {
       while (!(await bridge.invoke("plugin:fs|exists", { path: ${JSON.stringify(dataDir)} + "/go-" + name }))) await new Promise((r) => setTimeout(r, 100));
     };
     (async () => {
       await bridge.invoke("reveal_main_window", {});
       await report("blank share: " + await answer("share_text", { text: "   ", x: 10, y: 10 }));
       await report("share: " + await answer("share_text", { text: " a ", x: 120, y: 80 }));
       await report("popover: " + JSON.stringify(await bridge.invoke("qv_test_share_popover", {})));
       await step("copy");
       await report("picked: " + JSON.stringify(await bridge.invoke("qv_test_share_pick", { label: "拷贝" })));
       await report("after pick: " + JSON.stringify(await bridge.invoke("qv_test_share_popover", {})));
       await answer("share_text", { text: "low", x: -5, y: 99999 });
       await report("clamped: " + JSON.stringify(await bridge.invoke("qv_test_share_popover", {})));
       for (const url of ["file:///etc/passwd", "/usr/bin/xterm", "https://example.org/x"]) {
         await report("open " + url + ": " + await answer("open_url", { url }));
       }
       await report("phone: " + await answer("share_image_wechat", { dataUrl: "data:," }));
       await report("phone file: " + await answer("share_file", { dataUrl: "data:," }));
       await step("print");
       await report("print: " + await answer("print_webview", {}));
     })();`,
  );
  return dir;
}

function go(profile: Profile, name: string): void {
  const dir = path.join(profile.env.XDG_DATA_HOME, "com.quorvale.desktop");
  mkdirSync(dir, { recursive: true });
  writeFileSync(path.join(dir, `go-${name}`), "");
}

describe("share, print and open_url", () => {
  it("share popover and clipboard, refused addresses, phone-only texts, the print dialog to a PDF", async () => {
    const profile = makeProfile();
    cleanups.push(() => profile.dispose());
    const dataDir = path.join(profile.env.XDG_DATA_HOME, "com.quorvale.desktop");
    // The print dialog's file goes to the working folder.
    const s = spawnShell(profile, { assetDir: fixturePage(dataDir), cwd: profile.root });
    cleanups.push(() => s.stop());
    const line = async (re: RegExp, timeoutMs = 30_000) => (await s.waitForLine(re, timeoutMs))[1]!;

    expect(await line(/\[test\] blank share: (.*)$/)).toBe("err nothing to share");
    expect(await line(/\[test\] share: (.*)$/)).toBe("ok null");
    const popover = JSON.parse(await line(/\[test\] popover: (.*)$/));
    expect(popover).toEqual({ open: true, text: " a ", x: 120, y: 80, items: ["拷贝", "通过邮件发送", "存储为文本文件…"] });
    await new Promise((r) => setTimeout(r, 500));
    screenshotWindow("root", path.join(OUT_DIR, "share-popover.png"));

    go(profile, "copy");
    expect(await line(/\[test\] picked: (.*)$/)).toBe("true");
    expect(JSON.parse(await line(/\[test\] after pick: (.*)$/))).toEqual({ open: false });
    const clipboard = await waitFor(() => {
      try {
        return execFileSync("xclip", ["-o", "-selection", "clipboard"], { encoding: "utf8", timeout: 2_000 }) || undefined;
      } catch {
        return undefined;
      }
    }, 10_000, "the copied text");
    expect(clipboard).toBe(" a ");
    const clamped = JSON.parse(await line(/\[test\] clamped: (.*)$/));
    expect(clamped.x).toBe(0);
    expect(clamped.y).toBeGreaterThan(100);
    expect(clamped.y).toBeLessThan(2000);

    // Only web, mail and phone addresses reach the system; the others are refused with a warning.
    for (const url of ["file:///etc/passwd", "/usr/bin/xterm", "https://example.org/x"]) {
      expect(await line(new RegExp(`\\[test\\] open ${url.replace(/[/.]/g, "\\$&")}: (.*)$`))).toBe("ok null");
    }
    const opened = s.lines.filter((l) => l.startsWith("[test] open with the system: "));
    expect(opened).toEqual(["[test] open with the system: https://example.org/x"]);
    expect(s.lines.filter((l) => l.startsWith("[warn] refused to open"))).toHaveLength(2);
    expect(await line(/\[test\] phone: (.*)$/)).toBe("err WeChat share not supported on this platform");
    expect(await line(/\[test\] phone file: (.*)$/)).toMatch(/^err invalid args `fileName` for command `share_file`/);

    go(profile, "print");
    expect(await line(/\[test\] print: (.*)$/)).toBe("ok null");
    const dialog = await waitFor(
      () => allWindowsOf(s.pid).find((id) => /^(打印|Print)$/.test(windowName(id))),
      20_000,
      "the print dialog",
    );
    await new Promise((r) => setTimeout(r, 1000));
    screenshotWindow(dialog, path.join(OUT_DIR, "print-dialog.png"));
    // "Print to File" is the only printer here; its default file is output.pdf in the home folder.
    const stats = imageStats(path.join(OUT_DIR, "print-dialog.png"));
    expect(stats.colours).toBeGreaterThan(20);
    // "Print to File" is the only printer: picked (the dialog then grows its file fields), Return prints
    // to output.pdf in the working folder.
    execFileSync("xdotool", ["mousemove", "--window", dialog, "80", "86", "click", "1"]);
    await new Promise((r) => setTimeout(r, 1000));
    execFileSync("xdotool", ["key", "Return"]);
    const pdf = path.join(profile.root, "output.pdf");
    await waitFor(() => existsSync(pdf), 30_000, "the printed PDF");
    const text = await waitFor(() => {
      try {
        return execFileSync("pdftotext", [pdf, "-"], { encoding: "utf8" }) || undefined;
      } catch {
        return undefined;
      }
    }, 10_000, "the PDF's text");
    expect(text).toContain("Remember the blue notebook.");
  }, 120_000);
});
