import { Code, ConnectError, type ConnectRouter } from "@connectrpc/connect";
import { create } from "@bufbuild/protobuf";
import { BoardSchema, BoardService, type Board } from "@quorvale/proto";
import type { App } from "../app.js";
import { denied, invalid, notFound, nowSec, RESOURCE_ID_RE } from "../util.js";

interface BoardRow {
  uid: string;
  user_id: number;
  scene: Buffer;
  svg_light: string;
  svg_dark: string;
  revision: number;
  created_at: number;
  updated_at: number;
}

const MAX_SVG = 8 << 20;
const MAX_SCENE = 16 << 20;

function boardProto(r: BoardRow): Board {
  return create(BoardSchema, {
    uid: r.uid,
    scene: new Uint8Array(r.scene),
    svgLight: r.svg_light,
    svgDark: r.svg_dark,
    revision: BigInt(r.revision),
    createdTs: BigInt(r.created_at),
    updatedTs: BigInt(r.updated_at),
  });
}

// Boards are their creator's: another user reading one is refused. An update names the revision it was made
// from; the first update of an unknown uid (revision 0) creates the board.
export function registerBoardService(router: ConnectRouter, app: App): void {
  const db = app.db;
  const row = (uid: string) => db.prepare("SELECT * FROM board WHERE uid = ?").get(uid) as BoardRow | undefined;
  const checkUid = (uid: string) => {
    if (!RESOURCE_ID_RE.test(uid)) throw invalid(`invalid board uid: ${JSON.stringify(uid)}`);
  };

  router.service(BoardService, {
    getBoard(req, ctx) {
      const caller = app.caller(ctx);
      checkUid(req.uid);
      const r = row(req.uid);
      if (!r) throw notFound(`board ${req.uid} not found`);
      if (r.user_id !== caller.userId) throw denied("only the creator can view this board");
      return boardProto(r);
    },
    updateBoard(req, ctx) {
      const caller = app.caller(ctx);
      checkUid(req.uid);
      if (req.svgLight.length > MAX_SVG || req.svgDark.length > MAX_SVG || req.scene.length > MAX_SCENE) throw invalid("board too large");
      const now = nowSec();
      const expected = Number(req.expectedRevision);
      db.transaction(() => {
        const r = row(req.uid);
        if (r && r.user_id !== caller.userId) throw denied("only the creator can change this board");
        const current = r?.revision ?? 0;
        if (expected !== current) throw new ConnectError(`board revision is ${current}, not ${expected}`, Code.Aborted);
        if (!r) {
          db.prepare(
            "INSERT INTO board (uid, user_id, scene, svg_light, svg_dark, revision, created_at, updated_at) VALUES (?, ?, ?, ?, ?, 1, ?, ?)",
          ).run(req.uid, caller.userId, Buffer.from(req.scene), req.svgLight, req.svgDark, now, now);
        } else {
          db.prepare("UPDATE board SET scene = ?, svg_light = ?, svg_dark = ?, revision = revision + 1, updated_at = ? WHERE uid = ?").run(
            Buffer.from(req.scene),
            req.svgLight,
            req.svgDark,
            now,
            req.uid,
          );
        }
      })();
      return boardProto(row(req.uid)!);
    },
  });
}
