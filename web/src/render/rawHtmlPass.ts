// The HTML parser for raw HTML in memos, loaded the first time a memo holds some (see lateModule.ts).
export { default as rehypeRaw } from "rehype-raw";
