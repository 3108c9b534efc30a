import type { ChildProcess } from "node:child_process";

export function children(): Map<number, number[]>;
export function tree(root: number): number[];
export function treePssKiB(root: number): number;
export function treeMemKiB(root: number): { pss: number; uss: number };
export function treeCpuMs(root: number): number;
export function treeMinorFaults(root: number): number;
export function killTree(proc: ChildProcess): Promise<void>;
export function median(xs: number[]): number;
export function percentile(xs: number[], p: number): number;
