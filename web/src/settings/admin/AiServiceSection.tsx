// The AI model service: address, key (write-only; a local model server needs none), models, limits,
// the connection test and saving.
import { useEffect, useState } from "react";
import { toast } from "../../frame/toast";
import { errorMessageOf } from "../../api/errors";
import { ai, type AiSettings, type ConnectionResult } from "./api";
import { isLocalAiHost } from "./rules";
import { field, label, primary, btn } from "./styles";

const LOCAL_MODEL_SERVER = "http://localhost:11434/v1";
const OPENAI_API = "https://api.openai.com/v1";

export default function AiServiceSection() {
  const [settings, setSettings] = useState<AiSettings | null>(null);
  const [loadError, setLoadError] = useState("");
  const [testing, setTesting] = useState(false);
  const [saving, setSaving] = useState(false);
  const [result, setResult] = useState<ConnectionResult | { failure: string } | null>(null);
  useEffect(() => {
    ai.get().then(setSettings, (e: unknown) => setLoadError(errorMessageOf(e, "Failed to load settings")));
  }, []);
  if (loadError) return <div className="rounded-md border border-red-300 bg-red-50 p-3 text-sm text-red-700">{loadError}</div>;
  if (!settings) return <div className="py-6 text-center text-sm text-muted-foreground">…</div>;
  const set = (patch: Partial<AiSettings>) => setSettings({ ...settings, ...patch });
  const local = isLocalAiHost(settings.baseUrl);
  const ready = settings.baseUrl.trim() !== "" && settings.model.trim() !== "";
  const test = async () => {
    setTesting(true);
    setResult(null);
    try {
      setResult(await ai.test({ baseUrl: settings.baseUrl, apiKey: settings.apiKey, model: settings.model, timeout: settings.timeout }));
    } catch (e) {
      setResult({ failure: errorMessageOf(e, "Connection test failed") });
    } finally {
      setTesting(false);
    }
  };
  const save = async () => {
    setSaving(true);
    try {
      setSettings(await ai.save(settings));
      toast.success("Settings saved");
    } catch (e) {
      toast.error(errorMessageOf(e, "Failed to save settings"));
    } finally {
      setSaving(false);
    }
  };
  const text = (title: string, key: "baseUrl" | "model" | "modelFast" | "visionModel", hint?: string, placeholder?: string) => (
    <label className={label}>
      <span>{title}</span>
      <input data-testid={`ai-${key}`} className={field} placeholder={placeholder} value={settings[key]} onChange={(e) => set({ [key]: e.currentTarget.value })} />
      {hint && <span className="block text-xs text-muted-foreground">{hint}</span>}
    </label>
  );
  return (
    <div data-testid="ai-service-section" className="space-y-5 text-sm">
      <label className="flex items-center justify-between rounded-lg border border-border px-4 py-3">
        <span>
          <span className="block">Enable AI tag recommendation</span>
          <span className="block text-xs text-muted-foreground">AI-powered tag suggestions for your memos</span>
        </span>
        <input type="checkbox" role="switch" checked={settings.enabled} onChange={(e) => set({ enabled: e.currentTarget.checked })} />
      </label>
      <section className="space-y-3">
        <h4 className="text-xs font-medium text-muted-foreground">AI service</h4>
        {text("Base URL ", "baseUrl", "AI service endpoint URL (e.g., Ollama, OpenAI, etc.)", LOCAL_MODEL_SERVER)}
        <label className={label}>
          <span>API key {local && "(optional for local services)"}</span>
          <input
            data-testid="ai-apiKey"
            className={field}
            type="password"
            disabled={local}
            placeholder={local ? "Not required for local services" : undefined}
            value={settings.apiKey}
            onChange={(e) => set({ apiKey: e.currentTarget.value })}
          />
          {local && <span className="block text-xs text-muted-foreground">Local service detected — API key not required</span>}
        </label>
        {text("Model ", "model", "Default model — used for insights, weekly reports and other reasoning-heavy tasks")}
        {text("Fast model (optional)", "modelFast", undefined, "Same as default model if empty")}
        {text("Vision model (optional)", "visionModel", "Used for image text recognition on Android; empty turns it off")}
      </section>
      <section className="space-y-3">
        <h4 className="text-xs font-medium text-muted-foreground">Advanced</h4>
        <label className={label}>
          <span>{`Timeout: ${settings.timeout}s`}</span>
          <input type="range" min={5} max={60} value={settings.timeout} onChange={(e) => set({ timeout: Number(e.currentTarget.value) })} className="w-full" />
        </label>
        <label className={label}>
          <span>Rate limit</span>
          <input className={field} type="number" min={1} max={100} value={settings.rateLimit} onChange={(e) => set({ rateLimit: Math.min(100, Math.max(1, Math.round(Number(e.currentTarget.value) || 1))) })} />
          <span className="block text-xs text-muted-foreground">Maximum number of AI requests per minute</span>
        </label>
        <label className={label}>
          <span>System prompt</span>
          <textarea className={field} rows={4} value={settings.systemPrompt} onChange={(e) => set({ systemPrompt: e.currentTarget.value })} />
          <span className="block text-xs text-muted-foreground">{"{existing_tags} is replaced by the existing tags"}</span>
        </label>
      </section>
      <div className="flex gap-2">
        <button type="button" className={btn} disabled={!ready || testing} onClick={() => void test()}>
          {testing ? "Testing…" : "Test connection"}
        </button>
        <button type="button" data-testid="ai-save" className={primary} disabled={!ready || saving} onClick={() => void save()}>
          {saving ? "Saving…" : "Save settings"}
        </button>
      </div>
      {result && (
        <div data-testid="ai-test-result" className="space-y-1 rounded-md border border-border p-3 text-xs">
          {"failure" in result ? (
            <p>{result.failure}</p>
          ) : (
            <>
              <p>{result.message}</p>
              {result.responseTime !== undefined && <p>{`Response time: ${result.responseTime}ms`}</p>}
              {result.modelInfo && (
                <>
                  <p>{`Model: ${result.modelInfo.name}`}</p>
                  <p>{`Version: ${result.modelInfo.version}`}</p>
                  <p>{`Context length: ${result.modelInfo.contextLength}`}</p>
                </>
              )}
              {result.errorCode && <p>{`Error code: ${result.errorCode}`}</p>}
              {result.details && <p>{result.details}</p>}
            </>
          )}
        </div>
      )}
      <div className="rounded-md bg-muted p-3 text-xs">
        <p className="font-medium">Quick setup</p>
        <p>{`For Ollama: ${LOCAL_MODEL_SERVER}`}</p>
        <p>{`For OpenAI: ${OPENAI_API}`}</p>
        <p>Local services don't require an API key</p>
        <p>Test the connection before saving to make sure it works</p>
      </div>
    </div>
  );
}
