// Production build of the page the shell serves for the in-shell editor and list benchmarks.
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

export default defineConfig({
  root: import.meta.dirname,
  base: "/",
  plugins: [react(), tailwindcss()],
  define: { __QV_API_BASE__: JSON.stringify("http://127.0.0.1:9") },
  logLevel: "error",
  build: { outDir: process.env.QV_BENCH_OUT, emptyOutDir: true, target: "es2022", sourcemap: false },
});
