// The link cards other surfaces (the editor) show over their own text, rendering memos as the content does.
import { MemoContent } from "./MemoContent";
import { MemoHoverCard as Card } from "./nodes";

export { DeadLinkPopover, useDeadLinkTitle, type AnchorRect } from "./nodes";

export function MemoHoverCard(props: Omit<Parameters<typeof Card>[0], "Content">) {
  return <Card {...props} Content={MemoContent} />;
}
