// Production build of the render benchmark page (run.ts builds it in a child process and serves the output).
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

export default defineConfig({
  root: import.meta.dirname,
  plugins: [react(), tailwindcss()],
  define: { __QV_API_BASE__: JSON.stringify("http://127.0.0.1:9") },
  logLevel: "error",
  build: { outDir: process.env.QV_BENCH_OUT, emptyOutDir: true, target: "es2022", sourcemap: false },
});
