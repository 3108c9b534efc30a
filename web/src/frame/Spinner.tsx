/** `stepped`: for long waits, turns in eight steps a second instead of every frame (see the class's note). */
export function Spinner({ size = "md", stepped = false }: { size?: "sm" | "md" | "lg"; stepped?: boolean }) {
  const px = size === "lg" ? 32 : size === "sm" ? 14 : 20;
  return (
    <span
      role="progressbar"
      aria-busy="true"
      className={`inline-block ${stepped ? "qv-spin-steps" : "animate-spin"} rounded-full border-2 border-muted-foreground/30 border-t-primary`}
      style={{ width: px, height: px }}
    />
  );
}
