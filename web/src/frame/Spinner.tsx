export function Spinner({ size = "md" }: { size?: "sm" | "md" | "lg" }) {
  const px = size === "lg" ? 32 : size === "sm" ? 14 : 20;
  return (
    <span
      role="progressbar"
      aria-busy="true"
      className="inline-block animate-spin rounded-full border-2 border-muted-foreground/30 border-t-primary"
      style={{ width: px, height: px }}
    />
  );
}
