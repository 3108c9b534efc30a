// The list filter language: fragments such as `pinned`, `tag in ["a"]`, `content.contains("x")`,
// `created_ts >= 1700000000`, joined by && and ||, negated by !, grouped by parentheses.
// Parsed strictly into a tree and compiled to SQL with every value bound.
import { invalid } from "./util.js";

type Value = string | number | boolean;

export type Node =
  | { kind: "and" | "or"; left: Node; right: Node }
  | { kind: "not"; expr: Node }
  | { kind: "flag"; name: string }
  | { kind: "cmp"; field: string; op: string; value: Value }
  | { kind: "in"; field: string; values: Value[] }
  | { kind: "contains"; field: string; text: string }
  | { kind: "size"; field: string; op: string; value: number };

type Token =
  | { t: "ident"; v: string; at: number }
  | { t: "num"; v: number; at: number }
  | { t: "str"; v: string; at: number }
  | { t: "op"; v: string; at: number }
  | { t: "end"; at: number };

// The grammar's limits, checked while parsing so that no filter reaches SQL that SQLite would refuse
// (its expression tree is at most 1000 deep, and a chain of N terms is N deep).
export const MAX_FILTER_LENGTH = 8192;
export const MAX_FILTER_DEPTH = 32;
export const MAX_FILTER_TERMS = 100;
export const MAX_FILTER_LIST = 1000;

const fail = (msg: string) => invalid(`invalid filter: ${msg}`);

function tokenize(src: string): Token[] {
  const out: Token[] = [];
  let i = 0;
  while (i < src.length) {
    const c = src[i]!;
    if (c === " " || c === "\t" || c === "\n" || c === "\r") {
      i++;
      continue;
    }
    const two = src.slice(i, i + 2);
    if (["&&", "||", "==", "!=", "<=", ">="].includes(two)) {
      out.push({ t: "op", v: two, at: i });
      i += 2;
      continue;
    }
    if ("!<>()[],".includes(c)) {
      out.push({ t: "op", v: c, at: i });
      i++;
      continue;
    }
    if (c === '"') {
      const start = i;
      i++;
      let s = "";
      for (;;) {
        if (i >= src.length) throw fail(`unterminated string at ${start}`);
        const ch = src[i]!;
        if (ch === '"') {
          i++;
          break;
        }
        if (ch === "\\") {
          const e = src[i + 1];
          const simple: Record<string, string> = { '"': '"', "\\": "\\", "/": "/", b: "\b", f: "\f", n: "\n", r: "\r", t: "\t" };
          if (e !== undefined && e in simple) {
            s += simple[e];
            i += 2;
          } else if (e === "u" && /^[0-9a-fA-F]{4}$/.test(src.slice(i + 2, i + 6))) {
            s += String.fromCharCode(parseInt(src.slice(i + 2, i + 6), 16));
            i += 6;
          } else {
            throw fail(`bad escape in string at ${i}`);
          }
          continue;
        }
        if (ch === "\n") throw fail(`line break inside string at ${i}`);
        s += ch;
        i++;
      }
      out.push({ t: "str", v: s, at: start });
      continue;
    }
    const num = /^-?[0-9]+/.exec(src.slice(i, i + 24));
    if (num) {
      if (num[0].replace("-", "").length > 15) throw fail(`number too long at ${i}`);
      out.push({ t: "num", v: Number(num[0]), at: i });
      i += num[0].length;
      continue;
    }
    const id = /^[A-Za-z_][A-Za-z0-9_]*(?:\.[A-Za-z_][A-Za-z0-9_]*)*/.exec(src.slice(i, i + 128));
    if (id) {
      out.push({ t: "ident", v: id[0], at: i });
      i += id[0].length;
      continue;
    }
    throw fail(`unexpected character ${JSON.stringify(c)} at ${i}`);
  }
  out.push({ t: "end", at: src.length });
  return out;
}

const COMPARE_OPS = ["==", "!=", "<", "<=", ">", ">="];

export function parseFilter(src: string): Node | null {
  if (src.length > MAX_FILTER_LENGTH) throw fail("too long");
  const tokens = tokenize(src);
  if (tokens.length === 1) return null;
  let pos = 0;
  let terms = 0;
  const peek = () => tokens[pos]!;
  const next = () => tokens[pos++]!;
  const isOp = (v: string) => {
    const t = peek();
    return t.t === "op" && t.v === v;
  };
  const expectOp = (v: string) => {
    const t = next();
    if (t.t !== "op" || t.v !== v) throw fail(`expected ${JSON.stringify(v)} at ${t.at}`);
  };
  const literal = (): Value => {
    const t = next();
    if (t.t === "num" || t.t === "str") return t.v;
    if (t.t === "ident" && (t.v === "true" || t.v === "false")) return t.v === "true";
    throw fail(`expected a value at ${t.at}`);
  };

  const parseOr = (depth: number): Node => {
    let left = parseAnd(depth);
    while (isOp("||")) {
      next();
      left = { kind: "or", left, right: parseAnd(depth) };
    }
    return left;
  };
  const parseAnd = (depth: number): Node => {
    let left = parseUnary(depth);
    while (isOp("&&")) {
      next();
      left = { kind: "and", left, right: parseUnary(depth) };
    }
    return left;
  };
  const parseUnary = (depth: number): Node => {
    if (depth > MAX_FILTER_DEPTH) throw fail(`nested more than ${MAX_FILTER_DEPTH} deep`);
    if (isOp("!")) {
      next();
      return { kind: "not", expr: parseUnary(depth + 1) };
    }
    if (isOp("(")) {
      next();
      const inner = parseOr(depth + 1);
      expectOp(")");
      return inner;
    }
    return parsePrimary();
  };
  const parsePrimary = (): Node => {
    if (++terms > MAX_FILTER_TERMS) throw fail(`more than ${MAX_FILTER_TERMS} terms`);
    const t = next();
    if (t.t !== "ident") throw fail(`expected a field at ${t.at}`);
    if (t.v === "size" && isOp("(")) {
      next();
      const f = next();
      if (f.t !== "ident") throw fail(`expected a field at ${f.at}`);
      expectOp(")");
      const op = next();
      if (op.t !== "op" || !COMPARE_OPS.includes(op.v)) throw fail(`expected a comparison at ${op.at}`);
      const v = next();
      if (v.t !== "num") throw fail(`expected a number at ${v.at}`);
      return { kind: "size", field: f.v, op: op.v, value: v.v };
    }
    if (t.v.endsWith(".contains")) {
      expectOp("(");
      const s = next();
      if (s.t !== "str") throw fail(`expected a string at ${s.at}`);
      expectOp(")");
      return { kind: "contains", field: t.v.slice(0, -".contains".length), text: s.v };
    }
    const op = peek();
    if (op.t === "op" && COMPARE_OPS.includes(op.v)) {
      next();
      return { kind: "cmp", field: t.v, op: op.v, value: literal() };
    }
    if (op.t === "ident" && op.v === "in") {
      next();
      expectOp("[");
      const values: Value[] = [];
      if (!isOp("]")) {
        for (;;) {
          values.push(literal());
          if (values.length > MAX_FILTER_LIST) throw fail(`a list of more than ${MAX_FILTER_LIST} values`);
          if (isOp(",")) {
            next();
            continue;
          }
          break;
        }
      }
      expectOp("]");
      return { kind: "in", field: t.v, values };
    }
    return { kind: "flag", name: t.v };
  };

  const tree = parseOr(0);
  const end = peek();
  if (end.t !== "end") throw fail(`unexpected input at ${end.at}`);
  return tree;
}

export function mentionsField(node: Node | null, names: string[]): boolean {
  if (!node) return false;
  switch (node.kind) {
    case "and":
    case "or":
      return mentionsField(node.left, names) || mentionsField(node.right, names);
    case "not":
      return mentionsField(node.expr, names);
    case "flag":
      return names.includes(node.name);
    case "cmp":
    case "in":
    case "contains":
    case "size":
      return names.includes(node.field);
  }
}

export interface Sql {
  sql: string;
  params: Value[];
}

// How each field of a resource becomes SQL over the table alias of its query.
export interface FieldSet {
  flags: Record<string, string>;
  numbers: Record<string, string>;
  strings: Record<string, { column: string; allowed?: string[] }>;
  contains: Record<string, string>;
  inLists: Record<string, (values: Value[]) => Sql>;
  sizes: Record<string, (op: string, n: number) => Sql>;
}

const sqlOp = (op: string): string => (op === "==" ? "=" : op);

export function compileFilter(node: Node, fields: FieldSet): Sql {
  switch (node.kind) {
    case "and":
    case "or": {
      const l = compileFilter(node.left, fields);
      const r = compileFilter(node.right, fields);
      return { sql: `(${l.sql} ${node.kind === "and" ? "AND" : "OR"} ${r.sql})`, params: [...l.params, ...r.params] };
    }
    case "not": {
      const e = compileFilter(node.expr, fields);
      return { sql: `(NOT ${e.sql})`, params: e.params };
    }
    case "flag": {
      const cond = fields.flags[node.name];
      if (!cond) throw fail(`unknown field ${JSON.stringify(node.name)}`);
      return { sql: `(${cond})`, params: [] };
    }
    case "cmp": {
      const flag = fields.flags[node.field];
      if (flag) {
        if (typeof node.value !== "boolean" || (node.op !== "==" && node.op !== "!=")) {
          throw fail(`${node.field} compares only with == or != true or false`);
        }
        const positive = (node.value === true) === (node.op === "==");
        return { sql: positive ? `(${flag})` : `(NOT (${flag}))`, params: [] };
      }
      const num = fields.numbers[node.field];
      if (num) {
        if (typeof node.value !== "number") throw fail(`${node.field} compares with a number`);
        return { sql: `(${num} ${sqlOp(node.op)} ?)`, params: [node.value] };
      }
      const str = fields.strings[node.field];
      if (str) {
        if (typeof node.value !== "string" || (node.op !== "==" && node.op !== "!=")) {
          throw fail(`${node.field} compares only with == or != and a string`);
        }
        if (str.allowed && !str.allowed.includes(node.value)) throw fail(`unknown value ${JSON.stringify(node.value)}`);
        return { sql: `(${str.column} ${node.op === "==" ? "=" : "<>"} ?)`, params: [node.value] };
      }
      throw fail(`unknown field ${JSON.stringify(node.field)}`);
    }
    case "in": {
      const build = fields.inLists[node.field];
      if (!build) throw fail(`${JSON.stringify(node.field)} does not take a list`);
      if (node.values.length === 0) return { sql: "(0)", params: [] };
      return build(node.values);
    }
    case "contains": {
      const column = fields.contains[node.field];
      if (!column) throw fail(`${JSON.stringify(node.field)} has no contains()`);
      if (node.text === "") return { sql: "(1)", params: [] };
      // instr() is case-sensitive and takes the text as a bound value: no pattern characters to escape.
      return { sql: `(instr(${column}, ?) > 0)`, params: [node.text] };
    }
    case "size": {
      const build = fields.sizes[node.field];
      if (!build) throw fail(`${JSON.stringify(node.field)} has no size()`);
      return build(node.op, node.value);
    }
  }
}

export const placeholders = (n: number): string => Array.from({ length: n }, () => "?").join(", ");

export function stringList(values: Value[], field: string, allowed?: string[]): string[] {
  return values.map((v) => {
    if (typeof v !== "string") throw fail(`${field} list takes strings`);
    if (allowed && !allowed.includes(v)) throw fail(`unknown value ${JSON.stringify(v)}`);
    return v;
  });
}

export const sqlOperator = sqlOp;
