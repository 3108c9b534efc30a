/**
 * `stepped`: for long waits, turns in eight steps a second instead of every frame (see the class's note).
 * `paused`: stands still, for a spinner a dialog covers: a turning one keeps the compositor drawing the
 * whole window though nothing of it shows.
 */
export function Spinner({ size = "md", stepped = false, paused = false }: { size?: "sm" | "md" | "lg"; stepped?: boolean; paused?: boolean }) {
  const px = size === "lg" ? 32 : size === "sm" ? 14 : 20;
  return (
    <span
      role="progressbar"
      aria-busy="true"
      className={`inline-block ${stepped ? "qv-spin-steps" : "animate-spin"} rounded-full border-2 border-muted-foreground/30 border-t-primary`}
      style={{ width: px, height: px, ...(paused ? { animationPlayState: "paused" } : {}) }}
    />
  );
}
