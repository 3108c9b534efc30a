import { Code, ConnectError, type ConnectRouter, type HandlerContext } from "@connectrpc/connect";
import { create } from "@bufbuild/protobuf";
import { DefaultTemplateSchema, TemplateSchema, TemplateService, type DefaultTemplate, type Template } from "@quorvale/proto";
import type { App } from "../app.js";
import { invalid, jsonParse, notFound, nowSec, RESOURCE_ID_RE, tsFromSec, userIdFromName, userName, denied } from "../util.js";

interface TemplateRow {
  id: number;
  user_id: number;
  uid: string;
  title: string;
  content: string;
  ord: number;
  version: number;
  ai_spec: string;
  created_at: number;
  updated_at: number;
}

interface StoredSettings {
  hidden: string[];
  defaults: { scenario: string; templateId: string }[];
}

const MAX_TEXT = 1 << 20;
const BUILTIN_PREFIX = "builtin:";

function templateProto(r: TemplateRow): Template {
  return create(TemplateSchema, {
    name: `${userName(r.user_id)}/templates/${r.uid}`,
    title: r.title,
    content: r.content,
    order: r.ord,
    version: BigInt(r.version),
    createdAt: tsFromSec(r.created_at),
    updatedAt: tsFromSec(r.updated_at),
    aiSpec: r.ai_spec,
  });
}

// One revision counts every accepted change of a user's templates and template settings.
export function registerTemplateService(router: ConnectRouter, app: App): void {
  const db = app.db;

  const owner = (ctx: HandlerContext, parent: string) => {
    const caller = app.caller(ctx);
    if (userIdFromName(parent) !== caller.userId) throw denied("templates of another user");
    return caller;
  };
  const revisionOf = (userId: number): bigint =>
    BigInt((db.prepare("SELECT template_revision AS r FROM user WHERE id = ?").get(userId) as { r: number }).r);
  const checkRevision = (userId: number, expected: bigint | undefined) => {
    if (expected === undefined) return;
    const current = revisionOf(userId);
    if (expected !== current) {
      throw new ConnectError(`template revision is ${current}, not ${expected}`, Code.Aborted);
    }
  };
  const bump = (userId: number) => db.prepare("UPDATE user SET template_revision = template_revision + 1 WHERE id = ?").run(userId);
  const settingsOf = (userId: number): StoredSettings => {
    const row = db.prepare("SELECT template_settings AS s FROM user WHERE id = ?").get(userId) as { s: string };
    const s = jsonParse<Partial<StoredSettings>>(row.s, {});
    return { hidden: s.hidden ?? [], defaults: s.defaults ?? [] };
  };
  const saveSettings = (userId: number, s: StoredSettings) =>
    db.prepare("UPDATE user SET template_settings = ? WHERE id = ?").run(JSON.stringify(s), userId);
  const parseName = (name: string) => {
    const m = /^(users\/[^/]+)\/templates\/([^/]+)$/.exec(name);
    if (!m || !RESOURCE_ID_RE.test(m[2]!)) throw invalid(`invalid template name: ${JSON.stringify(name)}`);
    return { userId: userIdFromName(m[1]!), uid: m[2]! };
  };
  const checkFields = (t: Template) => {
    if (t.title.length > 1024) throw invalid("title too long");
    if (t.content.length > MAX_TEXT || t.aiSpec.length > MAX_TEXT) throw invalid("template too long");
  };

  router.service(TemplateService, {
    async listTemplates(req, ctx) {
      const { userId } = owner(ctx, req.parent);
      const rows = db.prepare("SELECT * FROM template WHERE user_id = ? ORDER BY ord, id").all(userId) as TemplateRow[];
      const s = settingsOf(userId);
      return {
        templates: rows.map(templateProto),
        revision: revisionOf(userId),
        hiddenBuiltinIds: s.hidden,
        defaultTemplates: s.defaults.map((d) => create(DefaultTemplateSchema, d)),
      };
    },

    async upsertTemplate(req, ctx) {
      const caller = owner(ctx, req.parent);
      const t = req.template;
      if (!t) throw invalid("template is required");
      checkFields(t);
      const row = db.transaction(() => {
        checkRevision(caller.userId, req.expectedRevision);
        const now = nowSec();
        if (t.name === "") {
          const uid = req.templateId ?? "";
          if (uid && !RESOURCE_ID_RE.test(uid)) throw invalid(`invalid template_id: ${JSON.stringify(uid)}`);
          const id = uid || crypto.randomUUID();
          if (db.prepare("SELECT 1 FROM template WHERE user_id = ? AND uid = ?").get(caller.userId, id)) {
            throw new ConnectError(`template already exists: ${req.parent}/templates/${id}`, Code.AlreadyExists);
          }
          db.prepare(
            "INSERT INTO template (user_id, uid, title, content, ord, version, ai_spec, created_at, updated_at) VALUES (?, ?, ?, ?, ?, 1, ?, ?, ?)",
          ).run(caller.userId, id, t.title, t.content, t.order, t.aiSpec, now, now);
          bump(caller.userId);
          return db.prepare("SELECT * FROM template WHERE user_id = ? AND uid = ?").get(caller.userId, id) as TemplateRow;
        }
        const { userId, uid } = parseName(t.name);
        if (userId !== caller.userId) throw denied("templates of another user");
        const existing = db.prepare("SELECT * FROM template WHERE user_id = ? AND uid = ?").get(userId, uid) as TemplateRow | undefined;
        if (!existing) throw notFound(`template not found: ${t.name}`);
        db.prepare(
          "UPDATE template SET title = ?, content = ?, ord = ?, ai_spec = ?, version = version + 1, updated_at = ? WHERE id = ?",
        ).run(t.title, t.content, t.order === 0 ? existing.ord : t.order, t.aiSpec, now, existing.id);
        bump(caller.userId);
        return db.prepare("SELECT * FROM template WHERE id = ?").get(existing.id) as TemplateRow;
      })();
      app.changed([caller.userId], caller.sessionId);
      return templateProto(row);
    },

    async deleteTemplate(req, ctx) {
      const { userId, uid } = parseName(req.name);
      const caller = owner(ctx, userName(userId));
      db.transaction(() => {
        checkRevision(userId, req.expectedRevision);
        const info = db.prepare("DELETE FROM template WHERE user_id = ? AND uid = ?").run(userId, uid);
        if (info.changes === 0) throw notFound(`template not found: ${req.name}`);
        const s = settingsOf(userId);
        saveSettings(userId, { ...s, defaults: s.defaults.filter((d) => d.templateId !== req.name) });
        bump(userId);
      })();
      app.changed([userId], caller.sessionId);
      return {};
    },

    async updateTemplateSettings(req, ctx) {
      const caller = owner(ctx, req.parent);
      const given = req.settings;
      if (!given) throw invalid("settings are required");
      if (given.hiddenBuiltinIds.length > 1000) throw invalid("too many hidden templates");
      const binding: DefaultTemplate | undefined = given.defaultFor;
      if (binding && binding.scenario.trim() === "") throw invalid("default_for needs a scenario");
      db.transaction(() => {
        checkRevision(caller.userId, req.expectedRevision);
        const s = settingsOf(caller.userId);
        let hidden = [...new Set(given.hiddenBuiltinIds)];
        let defaults = s.defaults;
        if (binding) {
          const entry = { scenario: binding.scenario, templateId: binding.templateId };
          const at = defaults.findIndex((d) => d.scenario === binding.scenario);
          if (!binding.templateId) defaults = defaults.filter((d) => d.scenario !== binding.scenario);
          else if (at >= 0) defaults = defaults.map((d, i) => (i === at ? entry : d));
          else defaults = [...defaults, entry];
          if (binding.templateId.startsWith(BUILTIN_PREFIX)) {
            const builtin = binding.templateId.slice(BUILTIN_PREFIX.length);
            hidden = hidden.filter((h) => h !== builtin);
          }
        }
        saveSettings(caller.userId, { hidden, defaults });
        bump(caller.userId);
      })();
      app.changed([caller.userId], caller.sessionId);
      const s = settingsOf(caller.userId);
      return { hiddenBuiltinIds: s.hidden, defaultFor: binding };
    },
  });
}
