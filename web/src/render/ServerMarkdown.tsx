// Markdown from the server shown read-only: the memo pipeline and sanitiser, outside any memo card, so
// links to memos are plain and tasks cannot be ticked.
import { MemoViewContext } from "./context";
import { MemoContent } from "./MemoContent";

export function ServerMarkdown({ text, className }: { text: string; className?: string }) {
  return (
    <MemoViewContext.Provider value={null}>
      <MemoContent content={typeof text === "string" ? text : ""} className={className} inPreview />
    </MemoViewContext.Provider>
  );
}
