// Class names the administrators' sections share.
export const field = "w-full rounded-md border border-border bg-background px-3 py-2 text-sm";
export const primary = "rounded-md bg-primary px-3 py-1.5 text-sm text-primary-foreground disabled:opacity-50";
export const btn = "rounded-md border border-border px-3 py-1.5 text-sm hover:bg-muted disabled:opacity-50";
export const label = "block space-y-1 text-sm";
