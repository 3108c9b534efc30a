// Test page at phone width: the capture sheet (opened by the page event, sends what it parsed, kept open
// when the save fails), the task detail's images (records seeded, uploads faked), and a task row with its
// menu for the keyboard (actions recorded).
import { useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { create } from "@bufbuild/protobuf";
import { AttachmentSchema, type Attachment } from "@quorvale/proto";
import "../../../src/styles/index.css";
import { initI18n, setLocale } from "../../../src/i18n";
import { Toaster } from "../../../src/frame/toast";
import type { CaptureDraft } from "../../../src/todo/phrases";
import { CaptureSheet, EMPTY_SHEET, type SheetState } from "../../../src/todo/page/CaptureSheet";
import { DetailImages, attachmentKey } from "../../../src/todo/page/DetailImages";
import { RowMenu } from "../../../src/todo/page/RowMenu";
import { TodoRow } from "../../../src/todo/page/TodoRow";
import { TaskDetail } from "../../../src/todo/page/TaskDetail";
import type { TodoActions } from "../../../src/todo/actions";
import type { TodoItem } from "../../../src/todo/items";

declare global {
  interface Window {
    sheet: { sent: CaptureDraft[]; failSend: boolean; selectedDay: string | null; reset(): void };
    images: { names: string[]; failUpload: boolean; uploadFailures: number; uploaded: string[] };
    row: { calls: string[]; selectMode: boolean };
    detail: { written: string[]; done: number; failWrite: boolean };
  }
}

window.sheet = { sent: [], failSend: false, selectedDay: null, reset: () => undefined };
window.images = { names: ["attachments/a1", "attachments/a2"], failUpload: false, uploadFailures: 0, uploaded: [] };

window.row = { calls: [], selectMode: false };
window.detail = { written: [], done: 0, failWrite: false };

const picture = (name: string, filename: string): Attachment => create(AttachmentSchema, { name, filename, type: "image/png" });
const client = new QueryClient();
client.setQueryData(attachmentKey("attachments/a1"), picture("attachments/a1", "one.png"));
client.setQueryData(attachmentKey("attachments/a2"), picture("attachments/a2", "two.png"));

function Sheet() {
  const [open, setOpen] = useState(false);
  const [state, setState] = useState<SheetState>(EMPTY_SHEET);
  useEffect(() => {
    const onOpen = () => setOpen(true);
    window.addEventListener("open-todo-composer", onOpen);
    window.sheet.reset = () => setState(EMPTY_SHEET);
    // ready once the page event is heard
    document.body.dataset.ready = "1";
    return () => window.removeEventListener("open-todo-composer", onOpen);
  }, []);
  return open ? (
    <CaptureSheet
      now={new Date()}
      selectedDay={window.sheet.selectedDay}
      state={state}
      onState={setState}
      onSend={async (draft) => {
        if (window.sheet.failSend) return false;
        window.sheet.sent.push(draft);
        return true;
      }}
      onClose={() => setOpen(false)}
    />
  ) : null;
}

function Images() {
  const [names, setNames] = useState(window.images.names);
  return (
    <DetailImages
      names={names}
      onChange={(next) => {
        window.images.names = next;
        setNames(next);
      }}
      onUploadFailed={() => window.images.uploadFailures++}
      upload={async (files) => {
        if (window.images.failUpload) throw new Error("upload refused");
        window.images.uploaded.push(...files.map((f) => f.name));
        return files.map((f, i) => picture(`attachments/new${window.images.uploaded.length}-${i}`, f.name));
      }}
    />
  );
}

const TASK: TodoItem = {
  text: "周会",
  checked: false,
  taskIndex: 0,
  memoName: "memos/w",
  memoUid: "w",
  sourceContent: "- [ ] 周会 📅 2026-03-01 🔁 every week",
  due: "2026-03-01",
  repeat: { raw: "every week" },
};

function Row() {
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const [selectMode, setSelectMode] = useState(false);
  const call = (name: string) => async () => void window.row.calls.push(name);
  return (
    <div role="list">
      <button type="button" data-testid="select-mode" onClick={() => setSelectMode((m) => (window.row.selectMode = !m))}>
        select mode
      </button>
      <TodoRow
        item={TASK}
        now={new Date(2026, 2, 10)}
        selectMode={selectMode}
        picked={false}
        active={false}
        handlers={{
          onSelect: () => window.row.calls.push(selectMode ? "pick" : "select"),
          onToggle: () => window.row.calls.push("toggle"),
          onSubtask: () => undefined,
          onMenu: (_, anchor) => {
            const r = anchor.getBoundingClientRect();
            setMenu({ x: r.right, y: r.bottom });
          },
        }}
      />
      {menu && (
        <RowMenu
          item={TASK}
          x={menu.x}
          y={menu.y}
          lists={[]}
          allItems={[TASK]}
          actions={{
            defer: call("defer"),
            skip: call("skip"),
            stopRepeat: call("stopRepeat"),
            createNoteFromTask: call("createNote"),
            openNote: () => void window.row.calls.push("openNote"),
            setList: call("setList"),
            deleteTask: call("delete"),
          }}
          onClose={() => setMenu(null)}
          onDates={() => window.row.calls.push("dates")}
          onSelect={() => undefined}
          onNewList={() => window.row.calls.push("newList")}
        />
      )}
    </div>
  );
}

const NOTE_TASK: TodoItem = { text: "写周报", checked: false, taskIndex: 0, memoName: "memos/r", memoUid: "r", sourceContent: "Report\n\n- [ ] 写周报" };

/** The narrow layout's detail sheet: it writes only when saved, and closes only after a save that held. */
function DetailSheet() {
  const [open, setOpen] = useState(true);
  const actions = {
    writeTask: async (_item: TodoItem, content: string) => {
      if (window.detail.failWrite) return false;
      window.detail.written.push(content);
      return true;
    },
  } as unknown as TodoActions;
  return open ? (
    <div data-testid="detail-sheet-host" style={{ height: 420 }}>
      <TaskDetail
        variant="sheet"
        item={NOTE_TASK}
        stale={false}
        now={new Date(2026, 2, 10)}
        lists={[]}
        actions={actions}
        onDone={() => {
          window.detail.done++;
          setOpen(false);
        }}
      />
    </div>
  ) : null;
}

void initI18n()
  .then(() => setLocale("en"))
  .then(() => {
    createRoot(document.getElementById("root")!).render(
      <QueryClientProvider client={client}>
        <div style={{ padding: 16 }}>
          <div data-testid="images-host">
            <Images />
          </div>
          <Row />
          <DetailSheet />
        </div>
        <Sheet />
        <Toaster />
      </QueryClientProvider>,
    );
  });
