import { create } from "@bufbuild/protobuf";
import { State, User_Role, UserSchema, type User } from "@quorvale/proto";
import type { Db } from "./db.js";
import { invalid, notFound, nowSec, tsFromSec, userName } from "./util.js";

export interface UserRow {
  id: number;
  username: string;
  password_hash: string;
  role: string;
  email: string;
  display_name: string;
  avatar_url: string;
  description: string;
  phone: string | null;
  state: string;
  create_time: number;
  update_time: number;
}

export const USERNAME_RE = /^[\p{L}\p{N}][\p{L}\p{N}._-]{0,63}$/u;

export function userToProto(row: UserRow, viewer: UserRow | null): User {
  const private_ = viewer !== null && (viewer.id === row.id || viewer.role === "ADMIN");
  return create(UserSchema, {
    name: userName(row.id),
    role: row.role === "ADMIN" ? User_Role.ADMIN : User_Role.USER,
    username: row.username,
    email: private_ ? row.email : "",
    displayName: row.display_name,
    avatarUrl: row.avatar_url,
    description: row.description,
    state: row.state === "ARCHIVED" ? State.ARCHIVED : State.NORMAL,
    createTime: tsFromSec(row.create_time),
    updateTime: tsFromSec(row.update_time),
  });
}

export class Users {
  constructor(private db: Db) {}

  byId(id: number): UserRow | undefined {
    return this.db.prepare("SELECT * FROM user WHERE id = ?").get(id) as UserRow | undefined;
  }

  byUsername(username: string): UserRow | undefined {
    return this.db.prepare("SELECT * FROM user WHERE username = ?").get(username) as UserRow | undefined;
  }

  byPhone(phone: string): UserRow | undefined {
    return this.db.prepare("SELECT * FROM user WHERE phone = ?").get(phone) as UserRow | undefined;
  }

  // "users/7" names a user by id; "users/alice" by user name.
  byName(name: string): UserRow {
    const m = /^users\/(.+)$/.exec(name);
    if (!m) throw invalid(`invalid user name: ${JSON.stringify(name)}`);
    const row = /^[1-9][0-9]{0,15}$/.test(m[1]!) ? this.byId(Number(m[1])) : this.byUsername(m[1]!);
    if (!row) throw notFound(`user not found: ${name}`);
    return row;
  }

  count(): number {
    return (this.db.prepare("SELECT COUNT(*) AS n FROM user").get() as { n: number }).n;
  }

  insert(fields: { username: string; passwordHash: string; role: string; phone?: string | null }): UserRow {
    const now = nowSec();
    const info = this.db
      .prepare("INSERT INTO user (username, password_hash, role, phone, create_time, update_time) VALUES (?, ?, ?, ?, ?, ?)")
      .run(fields.username, fields.passwordHash, fields.role, fields.phone ?? null, now, now);
    return this.byId(Number(info.lastInsertRowid))!;
  }
}
