export const ROW_MARK: string;
export const MAX_SPREAD: number;
export function median(xs: number[]): number;
export function quantile(xs: number[], q: number): number;
export function summary(xs: number[]): { median: number; iqr: number; spread: number };
export type Status = "met" | "missed" | "within spread" | "undecided" | "noisy" | "failed" | "info";
export interface Row {
  bench: string;
  what: string;
  unit: string;
  ours: number | null;
  baseline: number | null;
  ratio: number | null;
  spread: number | null;
  cpuOurs: number | null;
  cpuBaseline: number | null;
  goal: number | null;
  runs: number;
  status: Status;
  note: string;
}
export interface Comparison {
  bench: string;
  what: string;
  unit: string;
  ours: number[];
  baseline: number[];
  cpuOurs?: number[];
  cpuBaseline?: number[];
  goal?: number;
  maxSpread?: number;
  note?: string;
  failure?: string;
}
export function compare(r: Comparison): Row;
export function printRow(r: Comparison): Row;
export function exitCode(rows: Row[]): number;
export function exitWith(main: Promise<Row[]>): Promise<never>;
