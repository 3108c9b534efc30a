// The collection chat: the question shows at once, the answer streams in, and a failure puts the question
// back into the input with the turns as they were. Leaving the view aborts a running answer silently.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import type { TFunction } from "i18next";
import { CollectionChatBlockedError, aiErrorMessage } from "../ai/errors";
import { Spinner } from "../frame/Spinner";
import { usePane } from "../memo/paneContext";
import { Answer } from "./Answer";
import { runChatQuestion } from "./chat";
import { collectionMemberUids, emptyChatState, type ChatState } from "./model";
import { useMemoDetail } from "../memo/queries";

export function chatErrorText(t: TFunction, error: unknown): string {
  if (error instanceof CollectionChatBlockedError) return t(error.reason === "collection_too_big" ? "collection.chat-too-big" : "collection.chat-no-members");
  return aiErrorMessage(t, error, "collection.chat-failed");
}

export function ChatView({ collectionUid, state, onState }: { collectionUid: string; state: ChatState; onState: (s: ChatState) => void }) {
  const { t } = useTranslation();
  const pane = usePane();
  const detail = useMemoDetail(`memos/${collectionUid}`);
  const memberCount = collectionMemberUids(detail.data?.content ?? "").length;
  const [input, setInput] = useState("");
  const [live, setLive] = useState("");
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const abortRef = useRef<AbortController | null>(null);
  const runningRef = useRef(false);
  const endRef = useRef<HTMLDivElement | null>(null);
  const current = state.uid === collectionUid ? state : emptyChatState(collectionUid);
  const turns = current.turns;

  useEffect(() => () => abortRef.current?.abort(), []);
  useEffect(() => {
    endRef.current?.scrollIntoView?.({ block: "end" });
  }, [turns.length, live]);

  const send = async () => {
    const question = input.trim();
    if (!question || runningRef.current) return;
    runningRef.current = true;
    setInput("");
    setError(null);
    const ctrl = new AbortController();
    abortRef.current = ctrl;
    setRunning(true);
    try {
      const r = await runChatQuestion({ state: current, question, signal: ctrl.signal, onState, onDelta: (d) => setLive((l) => l + d) });
      // Leaving mid-answer shows no error.
      if (!r.ok && !r.aborted) {
        setInput(question);
        setError(chatErrorText(t, r.error));
      }
    } finally {
      if (abortRef.current === ctrl) abortRef.current = null;
      runningRef.current = false;
      setLive("");
      setRunning(false);
    }
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key !== "Enter" || e.shiftKey || e.nativeEvent.isComposing) return;
    e.preventDefault();
    void send();
  };

  const open = (name: string) => pane?.openInPane(name);

  return (
    <div className="collection-chat flex h-full min-h-0 flex-col" data-testid="collection-chat">
      <div className="px-3 pt-3">
        <span className="inline-block rounded-full bg-muted px-2 py-0.5 text-xs text-muted-foreground" data-testid="collection-chat-context">
          {t("collection.chat-context", { count: memberCount })}
        </span>
      </div>
      <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto p-3" data-testid="collection-chat-turns">
        {turns.length === 0 && !live && !running && <p className="text-sm text-muted-foreground">{t("collection.chat-empty")}</p>}
        {turns.map((turn, i) =>
          turn.role === "user" ? (
            <div key={i} className="self-end max-w-[80%] whitespace-pre-wrap rounded-lg bg-primary/10 px-3 py-2 text-sm" data-role="user">
              {turn.text}
            </div>
          ) : (
            <div key={i} data-role="assistant">
              <Answer text={turn.text} onOpen={open} />
            </div>
          ),
        )}
        {live ? (
          <div className="whitespace-pre-wrap break-words text-sm leading-6" data-testid="collection-chat-live">
            {live}
          </div>
        ) : (
          running && (
            <div className="flex items-center gap-2 text-sm text-muted-foreground" data-testid="collection-chat-reading">
              <Spinner size="sm" />
              {t("collection.chat-reading", { count: memberCount })}
            </div>
          )
        )}
        {error && (
          <p className="text-sm text-destructive" role="alert" data-testid="collection-chat-error">
            {error}
          </p>
        )}
        <div ref={endRef} />
      </div>
      <div className="flex items-end gap-2 border-t p-3">
        <textarea
          className="min-h-[40px] flex-1 resize-none rounded border bg-transparent px-2 py-1 text-sm"
          rows={2}
          value={input}
          disabled={running}
          placeholder={t("collection.chat-placeholder")}
          onChange={(e) => setInput(e.target.value)}
          onKeyDown={onKeyDown}
          data-testid="collection-chat-input"
        />
        <button
          type="button"
          className="rounded bg-primary px-3 py-1.5 text-sm text-primary-foreground disabled:opacity-50"
          disabled={running || input.trim() === ""}
          onClick={() => void send()}
          data-testid="collection-chat-send"
        >
          {t("collection.chat-send")}
        </button>
      </div>
    </div>
  );
}
