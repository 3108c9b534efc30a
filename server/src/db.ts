import Database from "better-sqlite3";
import { mkdirSync } from "node:fs";
import { join } from "node:path";

export type Db = Database.Database;

// Each entry runs once, in order, inside one transaction; user_version records how many ran.
const MIGRATIONS: string[] = [
  `
  CREATE TABLE user (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    username TEXT NOT NULL UNIQUE,
    password_hash TEXT NOT NULL DEFAULT '',
    role TEXT NOT NULL DEFAULT 'USER',
    email TEXT NOT NULL DEFAULT '',
    display_name TEXT NOT NULL DEFAULT '',
    avatar_url TEXT NOT NULL DEFAULT '',
    description TEXT NOT NULL DEFAULT '',
    phone TEXT UNIQUE,
    state TEXT NOT NULL DEFAULT 'NORMAL',
    create_time INTEGER NOT NULL,
    update_time INTEGER NOT NULL,
    memo_clock INTEGER NOT NULL DEFAULT 0,
    tomb_clock INTEGER NOT NULL DEFAULT 0,
    template_revision INTEGER NOT NULL DEFAULT 0,
    template_settings TEXT NOT NULL DEFAULT '{}'
  );
  CREATE TABLE session (
    id TEXT PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES user(id) ON DELETE CASCADE,
    refresh_hash TEXT NOT NULL UNIQUE,
    prev_refresh_hash TEXT,
    prev_valid_until INTEGER NOT NULL DEFAULT 0,
    create_time INTEGER NOT NULL,
    expire_time INTEGER NOT NULL,
    revoked INTEGER NOT NULL DEFAULT 0
  );
  CREATE INDEX session_prev ON session(prev_refresh_hash);
  CREATE TABLE access_token (
    token_hash TEXT PRIMARY KEY,
    session_id TEXT NOT NULL REFERENCES session(id) ON DELETE CASCADE,
    user_id INTEGER NOT NULL,
    expire_time INTEGER NOT NULL
  );
  CREATE TABLE sms_code (
    phone TEXT PRIMARY KEY,
    code_hash TEXT NOT NULL,
    expire_time INTEGER NOT NULL,
    sent_time INTEGER NOT NULL,
    failures INTEGER NOT NULL DEFAULT 0
  );
  CREATE TABLE user_setting (
    user_id INTEGER NOT NULL REFERENCES user(id) ON DELETE CASCADE,
    key TEXT NOT NULL,
    value TEXT NOT NULL,
    PRIMARY KEY (user_id, key)
  );
  CREATE TABLE shortcut (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id INTEGER NOT NULL REFERENCES user(id) ON DELETE CASCADE,
    title TEXT NOT NULL,
    filter TEXT NOT NULL DEFAULT ''
  );
  CREATE TABLE instance_setting (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
  );
  CREATE TABLE memo (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uid TEXT NOT NULL UNIQUE,
    creator_id INTEGER NOT NULL REFERENCES user(id),
    state TEXT NOT NULL DEFAULT 'NORMAL',
    visibility TEXT NOT NULL DEFAULT 'PRIVATE',
    content TEXT NOT NULL DEFAULT '',
    pinned INTEGER NOT NULL DEFAULT 0,
    create_time INTEGER NOT NULL,
    update_time INTEGER NOT NULL,
    display_time INTEGER NOT NULL,
    parent_uid TEXT,
    collection INTEGER NOT NULL DEFAULT 0,
    has_link INTEGER NOT NULL DEFAULT 0,
    has_task_list INTEGER NOT NULL DEFAULT 0,
    has_code INTEGER NOT NULL DEFAULT 0,
    has_incomplete_tasks INTEGER NOT NULL DEFAULT 0,
    snippet TEXT NOT NULL DEFAULT '',
    source TEXT NOT NULL DEFAULT '',
    location TEXT,
    link_card TEXT,
    reading TEXT,
    article TEXT,
    template TEXT,
    seq INTEGER NOT NULL
  );
  CREATE INDEX memo_feed ON memo(creator_id, update_time, seq);
  CREATE INDEX memo_parent ON memo(parent_uid);
  CREATE TABLE memo_tag (
    memo_id INTEGER NOT NULL REFERENCES memo(id) ON DELETE CASCADE,
    tag TEXT NOT NULL,
    PRIMARY KEY (memo_id, tag)
  );
  CREATE INDEX memo_tag_tag ON memo_tag(tag);
  CREATE TABLE memo_relation (
    memo_uid TEXT NOT NULL,
    related_uid TEXT NOT NULL,
    type TEXT NOT NULL,
    target_anchor TEXT NOT NULL DEFAULT '',
    origin TEXT NOT NULL DEFAULT 'content',
    PRIMARY KEY (memo_uid, related_uid, type, target_anchor, origin)
  );
  CREATE INDEX memo_relation_related ON memo_relation(related_uid);
  CREATE TABLE memo_tombstone (
    uid TEXT PRIMARY KEY,
    creator_id INTEGER NOT NULL,
    delete_time INTEGER NOT NULL,
    seq INTEGER NOT NULL
  );
  CREATE INDEX memo_tombstone_feed ON memo_tombstone(creator_id, delete_time, seq);
  CREATE TABLE reaction (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    memo_id INTEGER NOT NULL REFERENCES memo(id) ON DELETE CASCADE,
    creator_id INTEGER NOT NULL,
    reaction_type TEXT NOT NULL,
    create_time INTEGER NOT NULL,
    UNIQUE (memo_id, creator_id, reaction_type)
  );
  CREATE TABLE attachment (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uid TEXT NOT NULL UNIQUE,
    creator_id INTEGER NOT NULL REFERENCES user(id),
    memo_id INTEGER REFERENCES memo(id) ON DELETE SET NULL,
    filename TEXT NOT NULL,
    type TEXT NOT NULL,
    size INTEGER NOT NULL,
    external_link TEXT NOT NULL DEFAULT '',
    stored INTEGER NOT NULL DEFAULT 0,
    create_time INTEGER NOT NULL,
    voice_transcript TEXT NOT NULL DEFAULT '',
    voice_transcript_pending INTEGER NOT NULL DEFAULT 0,
    voice_transcript_failed INTEGER NOT NULL DEFAULT 0,
    voice_marks TEXT NOT NULL DEFAULT '[]',
    voice_timeline TEXT NOT NULL DEFAULT '',
    voice_duration_seconds INTEGER NOT NULL DEFAULT 0
  );
  CREATE INDEX attachment_memo ON attachment(memo_id);
  CREATE INDEX attachment_creator ON attachment(creator_id, create_time);
  CREATE TABLE template (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id INTEGER NOT NULL REFERENCES user(id) ON DELETE CASCADE,
    uid TEXT NOT NULL,
    title TEXT NOT NULL,
    content TEXT NOT NULL,
    ord INTEGER NOT NULL DEFAULT 0,
    version INTEGER NOT NULL DEFAULT 1,
    ai_spec TEXT NOT NULL DEFAULT '',
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    UNIQUE (user_id, uid)
  );
  CREATE TABLE reading_relation (
    user_id INTEGER NOT NULL REFERENCES user(id) ON DELETE CASCADE,
    memo TEXT NOT NULL,
    related TEXT NOT NULL,
    kind TEXT NOT NULL DEFAULT 'support',
    cross_book INTEGER NOT NULL DEFAULT 0,
    reason TEXT NOT NULL DEFAULT '',
    source TEXT NOT NULL DEFAULT 'ai',
    status TEXT NOT NULL DEFAULT 'pending',
    line_hash TEXT NOT NULL DEFAULT '',
    updated_ts INTEGER NOT NULL,
    PRIMARY KEY (user_id, memo, related)
  );
  CREATE INDEX reading_relation_feed ON reading_relation(user_id, updated_ts);
  CREATE TABLE activity (
    user_id INTEGER NOT NULL REFERENCES user(id) ON DELETE CASCADE,
    day TEXT NOT NULL,
    module TEXT NOT NULL,
    count INTEGER NOT NULL DEFAULT 0,
    last_time INTEGER NOT NULL,
    PRIMARY KEY (user_id, day, module)
  );
  CREATE TABLE counter (
    name TEXT PRIMARY KEY,
    value INTEGER NOT NULL
  );
  INSERT INTO counter (name, value) VALUES ('seq', 0);
  `,
  `
  CREATE INDEX memo_display ON memo(display_time, id);
  CREATE INDEX memo_update ON memo(update_time, id);
  `,
  `
  CREATE INDEX memo_changes ON memo(creator_id, seq);
  `,
  `
  ALTER TABLE memo_tombstone ADD COLUMN last_update_time INTEGER NOT NULL DEFAULT 0;
  `,
  `
  CREATE TABLE transient_task (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id INTEGER NOT NULL REFERENCES user(id) ON DELETE CASCADE,
    uid TEXT NOT NULL,
    title TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    priority TEXT NOT NULL DEFAULT '',
    planned_date TEXT NOT NULL DEFAULT '',
    due_date TEXT NOT NULL DEFAULT '',
    reminder TEXT NOT NULL DEFAULT '',
    completed_on TEXT NOT NULL DEFAULT '',
    list_uid TEXT NOT NULL DEFAULT '',
    repeat TEXT NOT NULL DEFAULT '',
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    UNIQUE (user_id, uid)
  );
  CREATE TABLE todo_list (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id INTEGER NOT NULL REFERENCES user(id) ON DELETE CASCADE,
    uid TEXT NOT NULL,
    name TEXT NOT NULL,
    icon TEXT NOT NULL DEFAULT '',
    color TEXT NOT NULL DEFAULT '',
    sort_order INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    UNIQUE (user_id, uid),
    UNIQUE (user_id, name)
  );
  CREATE TABLE todo_list_memo (
    user_id INTEGER NOT NULL REFERENCES user(id) ON DELETE CASCADE,
    memo_uid TEXT NOT NULL,
    list_uid TEXT NOT NULL,
    PRIMARY KEY (user_id, memo_uid)
  );
  CREATE TABLE todo_smart_list (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id INTEGER NOT NULL REFERENCES user(id) ON DELETE CASCADE,
    uid TEXT NOT NULL,
    name TEXT NOT NULL,
    filter TEXT NOT NULL DEFAULT '',
    icon TEXT NOT NULL DEFAULT '',
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    UNIQUE (user_id, uid),
    UNIQUE (user_id, name)
  );
  `,
  `
  CREATE TABLE board (
    uid TEXT PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES user(id) ON DELETE CASCADE,
    scene BLOB NOT NULL,
    svg_light TEXT NOT NULL DEFAULT '',
    svg_dark TEXT NOT NULL DEFAULT '',
    revision INTEGER NOT NULL DEFAULT 1,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
  );
  `,
  `
  CREATE TABLE external_identity (
    provider TEXT NOT NULL,
    subject TEXT NOT NULL,
    user_id INTEGER NOT NULL REFERENCES user(id) ON DELETE CASCADE,
    nickname TEXT NOT NULL DEFAULT '',
    avatar_url TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (provider, subject)
  );
  CREATE INDEX external_identity_user ON external_identity(user_id, provider);
  `,
  `
  CREATE TABLE memo_history (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    memo_uid TEXT NOT NULL,
    creator_id INTEGER NOT NULL,
    create_time INTEGER NOT NULL,
    source TEXT NOT NULL,
    content TEXT NOT NULL
  );
  CREATE INDEX memo_history_memo ON memo_history(memo_uid, id);
  `,
  `
  CREATE TABLE import_job (
    id TEXT PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES user(id) ON DELETE CASCADE,
    source TEXT NOT NULL,
    status TEXT NOT NULL,
    started INTEGER NOT NULL DEFAULT 0,
    filename TEXT NOT NULL,
    archive_size INTEGER NOT NULL,
    manifest TEXT NOT NULL,
    stats TEXT NOT NULL,
    processed_notes INTEGER NOT NULL DEFAULT 0,
    processed_cards INTEGER NOT NULL DEFAULT 0,
    skipped_cards INTEGER NOT NULL DEFAULT 0,
    first_memo_uid TEXT NOT NULL DEFAULT '',
    keep_created INTEGER NOT NULL DEFAULT 1,
    uploaded_ms INTEGER NOT NULL,
    updated_ts INTEGER NOT NULL,
    finished_ts INTEGER NOT NULL DEFAULT 0
  );
  CREATE INDEX import_job_user ON import_job(user_id, started, uploaded_ms);
  CREATE TABLE import_origin (
    user_id INTEGER NOT NULL REFERENCES user(id) ON DELETE CASCADE,
    source TEXT NOT NULL,
    origin TEXT NOT NULL,
    memo_uid TEXT NOT NULL,
    PRIMARY KEY (user_id, source, origin)
  );
  `,
  `
  CREATE TABLE clip_pairing_code (
    code_hash TEXT PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES user(id) ON DELETE CASCADE,
    browser_name TEXT NOT NULL,
    expires_ms INTEGER NOT NULL
  );
  CREATE TABLE clip_browser (
    id TEXT PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES user(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    last_used_at INTEGER
  );
  CREATE TABLE personal_access_token (
    id TEXT PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES user(id) ON DELETE CASCADE,
    description TEXT NOT NULL,
    token_hash TEXT NOT NULL UNIQUE,
    created_at INTEGER NOT NULL,
    expires_at INTEGER,
    last_used_at INTEGER
  );
  CREATE TABLE user_webhook (
    id TEXT PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES user(id) ON DELETE CASCADE,
    url TEXT NOT NULL,
    display_name TEXT NOT NULL,
    create_time INTEGER NOT NULL,
    update_time INTEGER NOT NULL
  );
  `,
  `
  CREATE TABLE review_feedback (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id INTEGER NOT NULL REFERENCES user(id) ON DELETE CASCADE,
    memo_uid TEXT NOT NULL,
    feedback TEXT NOT NULL,
    review_ts INTEGER NOT NULL
  );
  CREATE INDEX review_feedback_user ON review_feedback(user_id, review_ts);
  CREATE TABLE review_streak (
    user_id INTEGER PRIMARY KEY REFERENCES user(id) ON DELETE CASCADE,
    streak_count INTEGER NOT NULL,
    last_date TEXT NOT NULL
  );
  `,
  `
  CREATE TABLE memo_activity (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    creator_id INTEGER NOT NULL REFERENCES user(id) ON DELETE CASCADE,
    type TEXT NOT NULL,
    comment_uid TEXT NOT NULL DEFAULT '',
    related_uid TEXT NOT NULL DEFAULT '',
    create_time INTEGER NOT NULL
  );
  CREATE TABLE user_notification (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id INTEGER NOT NULL REFERENCES user(id) ON DELETE CASCADE,
    sender_id INTEGER,
    type TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'UNREAD',
    activity_id INTEGER NOT NULL DEFAULT 0,
    feedback_id INTEGER NOT NULL DEFAULT 0,
    title TEXT NOT NULL DEFAULT '',
    content TEXT NOT NULL DEFAULT '',
    link TEXT NOT NULL DEFAULT '',
    create_time INTEGER NOT NULL
  );
  CREATE INDEX user_notification_user ON user_notification(user_id, create_time);
  CREATE TABLE feedback (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    creator_id INTEGER NOT NULL REFERENCES user(id) ON DELETE CASCADE,
    type TEXT NOT NULL,
    content TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'OPEN',
    client_log TEXT NOT NULL DEFAULT '',
    client_meta_json TEXT NOT NULL DEFAULT '',
    attachment_names TEXT NOT NULL DEFAULT '[]',
    user_unread_count INTEGER NOT NULL DEFAULT 0,
    create_time INTEGER NOT NULL,
    update_time INTEGER NOT NULL
  );
  CREATE TABLE feedback_reply (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    feedback_id INTEGER NOT NULL REFERENCES feedback(id) ON DELETE CASCADE,
    author_id INTEGER NOT NULL,
    author_role TEXT NOT NULL,
    content TEXT NOT NULL,
    attachment_names TEXT NOT NULL DEFAULT '[]',
    create_time INTEGER NOT NULL
  );
  CREATE TABLE feedback_attachment (
    id TEXT PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES user(id) ON DELETE CASCADE,
    filename TEXT NOT NULL,
    type TEXT NOT NULL,
    size INTEGER NOT NULL,
    create_time INTEGER NOT NULL
  );
  `,
];

export function openDatabase(dataDir: string): Db {
  mkdirSync(dataDir, { recursive: true, mode: 0o700 });
  const db = new Database(join(dataDir, "standin.db"));
  db.pragma("journal_mode = WAL");
  // An answered write must survive a crash of the machine, not only of the process.
  db.pragma("synchronous = FULL");
  db.pragma("foreign_keys = ON");
  db.pragma("busy_timeout = 5000");
  migrate(db);
  return db;
}

function migrate(db: Db): void {
  const current = db.pragma("user_version", { simple: true }) as number;
  if (current > MIGRATIONS.length) {
    throw new Error(`database schema ${current} is newer than this server (${MIGRATIONS.length})`);
  }
  for (let i = current; i < MIGRATIONS.length; i++) {
    db.transaction(() => {
      db.exec(MIGRATIONS[i]!);
      db.pragma(`user_version = ${i + 1}`);
    })();
  }
}

// A strictly increasing number shared by every change of the memo and tombstone feeds.
export function nextSeq(db: Db): number {
  const row = db.prepare("UPDATE counter SET value = value + 1 WHERE name = 'seq' RETURNING value").get() as {
    value: number;
  };
  return row.value;
}
