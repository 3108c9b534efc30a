// The "web-clip" section: pair a browser extension by its one-time code, list and disconnect browsers.
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Spinner } from "../../frame/Spinner";
import { toast } from "../../frame/toast";
import { listBrowsers, pairBrowser, revokeBrowser } from "./api";
import { newestFirst, normalizePairingCode, type ClipBrowser } from "./rules";

const K = "setting.web-clip-section.";

export function WebClipSection() {
  const { t } = useTranslation();
  const [browsers, setBrowsers] = useState<ClipBrowser[]>([]);
  const [loading, setLoading] = useState(true);
  const [code, setCode] = useState("");
  const [pairing, setPairing] = useState(false);
  const pairingRef = useRef(false);
  const [revoking, setRevoking] = useState<string | null>(null);

  const reload = useCallback(async () => {
    try {
      setBrowsers(newestFirst(await listBrowsers(), (b) => b.createdAt));
    } catch {
      // the list stays as it is
    } finally {
      setLoading(false);
    }
  }, []);
  useEffect(() => void reload(), [reload]);

  const pair = async () => {
    const sent = normalizePairingCode(code);
    if (!sent || pairingRef.current) return;
    pairingRef.current = true;
    setPairing(true);
    try {
      await pairBrowser(sent);
      setCode("");
      toast.success(t(`${K}paired`));
      await reload();
    } catch (e) {
      toast.error((e instanceof Error && e.message) || t(`${K}pair-failed`));
    } finally {
      pairingRef.current = false;
      setPairing(false);
    }
  };

  const revoke = async (id: string) => {
    if (revoking) return;
    setRevoking(id);
    try {
      await revokeBrowser(id);
      setBrowsers((list) => list.filter((b) => b.id !== id));
      toast.success(t(`${K}revoked`));
    } catch (e) {
      toast.error((e instanceof Error && e.message) || t(`${K}revoke-failed`));
    } finally {
      setRevoking(null);
    }
  };

  return (
    <div data-testid="web-clip-section" className="space-y-5">
      <p className="text-sm text-muted-foreground">{t(`${K}description`)}</p>
      <section className="space-y-2 rounded-lg border border-border p-4">
        <h4 className="text-sm font-medium">{t(`${K}pairing-title`)}</h4>
        <p className="text-xs text-muted-foreground">{t(`${K}pairing-description`)}</p>
        <div className="flex gap-2">
          <input
            data-testid="clip-code"
            value={code}
            spellCheck={false}
            autoComplete="off"
            placeholder={t(`${K}code-placeholder`)}
            onChange={(e) => setCode(e.currentTarget.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") void pair();
            }}
            className="flex-1 rounded-md border border-border bg-background px-3 py-2 font-mono text-sm uppercase"
          />
          <button
            type="button"
            data-testid="clip-connect"
            disabled={pairing || !code.trim()}
            onClick={() => void pair()}
            className="rounded-md bg-primary px-3 py-1.5 text-sm text-primary-foreground disabled:opacity-50"
          >
            {t(`${K}${pairing ? "connecting" : "connect"}`)}
          </button>
        </div>
      </section>
      <section className="divide-y divide-border rounded-lg border border-border" data-testid="clip-browsers">
        {loading ? (
          <p className="p-4 text-sm text-muted-foreground">{t(`${K}loading`)}</p>
        ) : browsers.length === 0 ? (
          <p className="p-4 text-sm text-muted-foreground">{t(`${K}browsers-empty`)}</p>
        ) : (
          browsers.map((b) => (
            <div key={b.id} className="flex items-center justify-between gap-3 px-4 py-3 text-sm" data-clip-browser={b.id}>
              <span className="flex flex-col">
                <span>{b.name}</span>
                <span className="text-xs text-muted-foreground">
                  {b.lastUsedAt ? t(`${K}last-used`, { date: new Date(b.lastUsedAt * 1000).toLocaleDateString() }) : t(`${K}never-used`)}
                </span>
              </span>
              <button type="button" className="flex items-center gap-1 text-destructive disabled:opacity-50" disabled={revoking !== null} onClick={() => void revoke(b.id)}>
                {revoking === b.id && <Spinner size="sm" />}
                {t(`${K}revoke`)}
              </button>
            </div>
          ))
        )}
      </section>
    </div>
  );
}

export default WebClipSection;
