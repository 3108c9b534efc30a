// The page's composition root: what each part of the front end offers the others is handed over here, once,
// at start-up, and nowhere else. Parts that load later are reached through functions that load them on
// first use, so nothing here weighs on the first paint. Tests install their fakes through the same calls.

import { createElement, Fragment } from "react";
import { appLockNeighbours } from "../../applock/install";
import { appUpdateNeighbours } from "../../update/install";
import { configureAttachments } from "../../attachments/env";
import { attachmentEnvironment } from "../../attachments/install";
import { composerStoreHooks, loadComposerProbe, QuickMemoEditor } from "../../composer/boot";
import { installSplitIntoCards } from "../../composer/LengthLimitStrip";
import { deskStore, deskSummary } from "../../composer/desk/deskStore";
import { TagTreeSlot } from "../tags/slot";
import { isTestBuild } from "../../platform/bridge";
import { settingsNeighbours } from "../../settings/install";
import { inboxNeighbours } from "../../inbox/install";
import { FeedbackDialogHost } from "../../feedback/host";
import { provideMemoMenuSlots } from "../../memo/actions/slots";
import { MemoAiHost } from "../../memo/ai/MemoAiHost";
import { memoAiMenuSlot, requestMemoAi } from "../../memo/ai/requests";
import { SaveTemplateHost, requestSaveTemplate, templateMenuSlot } from "../../templates/saveHost";
import { provideEditorMenuSlots } from "../../composer/menu/slots";
import { ShareDialogHost, shareMenuSlot } from "../../memo/share/host";
import { configureStore } from "../../store";
import { configureSync } from "../../sync/env";
import { loadSyncProbe, storeSyncHooks, syncEnvironment, syncServices } from "../../sync/install";
import { provideNeighbours } from "../neighbours";
import { provideSignInFlows } from "../../auth/flows";
import { signInFlowsOfThisBuild, WechatBindingDialogOfThisBuild } from "../../auth/install";
import { provideWechatBindingDialog } from "../../settings/account/wechatHook";
import { WorkspaceHost } from "../workspace/WorkspaceHost";
import { SelectionDockSlot } from "../../memo/batch/SelectionDockSlot";
import { hasWalkSession } from "../../review/walk/walkSession";
import { readAuthSnapshot } from "../../api/session/startupCache";

export function wireServices(): void {
  configureStore({ ...storeSyncHooks(), ...composerStoreHooks() });
  configureSync(syncEnvironment());
  configureAttachments(attachmentEnvironment());
  provideNeighbours({ sync: syncServices(), editor: { QuickMemoEditor } });
  provideNeighbours(appLockNeighbours());
  provideSignInFlows(signInFlowsOfThisBuild());
  provideWechatBindingDialog(WechatBindingDialogOfThisBuild);
  provideNeighbours(appUpdateNeighbours());
  provideNeighbours({ workspace: { deskSummary, subscribeDesk: deskStore.subscribe } });
  provideNeighbours({
    review: {
      hasWalkSession: () => hasWalkSession(readAuthSnapshot()?.user.name),
      prefetchWalkIndex: () => import("../../review/walk/services").then((m) => m.prefetchWalkIndex()),
      prefetchReviewCard: () => {
        import("../../review/daily/services").then(
          (m) => m.prefetchFirstReviewCard(),
          (e: unknown) => console.warn("[review] prefetch failed to load", e),
        );
      },
    },
  });
  provideNeighbours(settingsNeighbours());
  provideNeighbours(inboxNeighbours());
  provideMemoMenuSlots({ template: templateMenuSlot, ai: memoAiMenuSlot, share: shareMenuSlot });
  provideEditorMenuSlots({ saveTemplate: (selection) => requestSaveTemplate(selection, "selection") });
  provideNeighbours({ slots: { MenuDialogs, TagTree: TagTreeSlot } });
  provideNeighbours({ slots: { WorkspaceHost, SelectionDock: SelectionDockSlot } });
  installSplitIntoCards((memoName) => requestMemoAi({ kind: "split", memoName }));
  // End-to-end runs of test builds drive the page through probes; release builds never load them.
  if (isTestBuild()) {
    for (const [what, load] of [["sync", loadSyncProbe], ["composer", loadComposerProbe]] as const) {
      load().catch((e: unknown) => console.error(`[${what}] probe failed`, e));
    }
  }
}

/** The hosts of the dialogs that menus outside an editor open. */
function MenuDialogs() {
  return createElement(Fragment, null, createElement(SaveTemplateHost), createElement(MemoAiHost), createElement(ShareDialogHost), createElement(FeedbackDialogHost));
}
