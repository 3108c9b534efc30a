// Values shared by the editor's layers; each combines what several extensions give.

import { Facet } from "@codemirror/state";
import { DEFAULT_EDITOR_LABELS, type EditorUiLabels } from "./labels";
import type { WikiLinkLabels } from "./links/labels";

export const richFacet = Facet.define<boolean, boolean>({ combine: (v) => v.some(Boolean) });
export const readerPreviewFacet = Facet.define<boolean, boolean>({ combine: (v) => v.some(Boolean) });
export const uiLabelsFacet = Facet.define<EditorUiLabels, EditorUiLabels>({
  combine: (v) => (v.length ? v[v.length - 1] : DEFAULT_EDITOR_LABELS),
});
/** Labels of memo links (per link key), last given wins. */
export const wikiLinkLabelsFacet = Facet.define<WikiLinkLabels | undefined, WikiLinkLabels | undefined>({
  combine: (v) => (v.length ? v[v.length - 1] : undefined),
});
export const lazyImagesFacet = Facet.define<boolean, boolean>({ combine: (v) => v.some(Boolean) });
export const unavailableImagesFacet = Facet.define<ReadonlySet<string>, ReadonlySet<string>>({
  combine: (v) => v.find((s) => s.size > 0) ?? new Set<string>(),
});
export const hiddenAudioFacet = Facet.define<readonly string[], readonly string[]>({
  combine: (v) => (v.length ? v[v.length - 1] : []),
});
/** Whether this editor's voice-summary blocks render as their card. */
export const voiceSummaryVisibleFacet = Facet.define<boolean, boolean>({
  combine: (v) => (v.length ? v[v.length - 1] : true),
});

/** The memo's own line ending; the editor works on "\n" lines and gives the text back with this one. */
export const lineEndingFacet = Facet.define<"\n" | "\r\n", "\n" | "\r\n">({
  combine: (v) => (v.length ? v[0] : "\n"),
});
