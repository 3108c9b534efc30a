// The shape of a syntax rule: called for each node of its names that the walk enters; `false` skips the
// node's children.

import type { SyntaxNode } from "@lezer/common";
import type { PassContext } from "../context";
import type { PassOutput } from "../output";

export type NodeRule = (cx: PassContext, out: PassOutput, node: SyntaxNode) => boolean | void;

/** Node name to rule, one table per construct. */
export type NodeRules = Readonly<Record<string, NodeRule>>;
