// Formula typesetting, loaded the first time a memo holds a formula (see lateModule.ts); its style sheet
// comes beside it (pipeline.ts).
export { default as rehypeKatex } from "rehype-katex";
