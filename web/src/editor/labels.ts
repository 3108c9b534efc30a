// Localised texts of the editor's widgets and panels. Hosts pass a full record; missing parts fall back to English.

export interface BlockPreviewLabels {
  math: string;
  diagram: string;
  close: string;
  mathPreview: string;
  diagramPreview: string;
  failed: string;
  view: string;
  modeSplit: string;
  modeCode: string;
  modePreview: string;
  modeBelow: string;
  hintSplit: string;
  hintCode: string;
  hintPreview: string;
  hintBelow: string;
  divider: string;
  snapPreview: string;
  snapCode: string;
}

export interface EditorUiLabels {
  copyCode: string;
  copied: string;
  imageLoadFailed: string;
  viewInAttachments: string;
  headingFold: string;
  headingUnfold: string;
  blockPreview: BlockPreviewLabels;
  /** Texts of the table widget, the find panel and the document-section panels, by their own keys. */
  table: Record<string, string>;
  search: Record<string, string>;
  docSections: Record<string, string>;
}

export const DEFAULT_BLOCK_PREVIEW_LABELS: BlockPreviewLabels = {
  math: "Preview formula",
  diagram: "Preview diagram",
  close: "Hide preview",
  mathPreview: "Formula preview — click to edit",
  diagramPreview: "Diagram preview — click to edit",
  failed: "Diagram failed to render",
  view: "View",
  modeSplit: "Code and preview",
  modeCode: "Code only",
  modePreview: "Preview only",
  modeBelow: "Preview below",
  hintSplit: "Source on the left, result on the right — drag the divider",
  hintCode: "Show the source only",
  hintPreview: "Fold the source, keep just the fence line",
  hintBelow: "Show the result under the source",
  divider: "Drag to resize the source and preview",
  snapPreview: "Release for preview only",
  snapCode: "Release for code only",
};

export const DEFAULT_EDITOR_LABELS: EditorUiLabels = {
  copyCode: "Copy code",
  copied: "Copied",
  imageLoadFailed: "This image failed to load",
  viewInAttachments: "View in attachments",
  headingFold: "Collapse or expand section",
  headingUnfold: "Expand section",
  blockPreview: DEFAULT_BLOCK_PREVIEW_LABELS,
  table: {},
  search: {},
  docSections: {},
};

/** Message keys a host translates to build the labels (the block-preview keys are under editor.block-preview.*). */
export const EDITOR_LABEL_KEYS = {
  copyCode: "common.copy-code",
  copied: "common.copied",
  imageLoadFailed: "memo.image-load-failed",
  viewInAttachments: "memo.view-in-attachments",
  headingFold: "editor.toggle-heading-fold",
  headingUnfold: "editor.expand-section",
  blockPreview: {
    math: "editor.block-preview.math",
    diagram: "editor.block-preview.diagram",
    close: "editor.block-preview.close",
    mathPreview: "editor.block-preview.math-hint",
    diagramPreview: "editor.block-preview.diagram-hint",
    failed: "editor.block-preview.failed",
    view: "editor.block-preview.view",
    modeSplit: "editor.block-preview.mode-split",
    modeCode: "editor.block-preview.mode-code",
    modePreview: "editor.block-preview.mode-preview",
    modeBelow: "editor.block-preview.mode-below",
    hintSplit: "editor.block-preview.hint-split",
    hintCode: "editor.block-preview.hint-code",
    hintPreview: "editor.block-preview.hint-preview",
    hintBelow: "editor.block-preview.hint-below",
    divider: "editor.block-preview.divider",
    snapPreview: "editor.block-preview.snap-preview",
    snapCode: "editor.block-preview.snap-code",
  },
} as const;

const TABLE_LABEL_NAMES = [
  "title", "row", "col", "header", "rowNth", "colNth", "appendRow", "appendCol", "alignLeft", "alignCenter", "alignRight",
  "insertRowAbove", "insertRowBelow", "deleteRow", "insertColLeft", "insertColRight", "deleteCol", "moveRowUp", "moveRowDown",
  "moveColLeft", "moveColRight", "copyTable", "deleteTable", "insertTable", "tableSize", "rowMenu", "colMenu",
] as const;

const SEARCH_LABEL_KEYS: Record<string, string> = {
  find: "editor.find",
  replace: "editor.replace",
  toggleReplace: "editor.find-toggle-replace",
  previous: "editor.find-previous",
  next: "editor.find-next",
  close: "editor.find-close",
  replaceAll: "editor.replace-all",
  matchCase: "editor.find-match-case",
  regexp: "editor.find-regexp",
};

/** Texts of the properties and footnotes panels, when a host passes none. */
export const DOC_SECTION_DEFAULTS: Record<string, string> = {
  properties: "Properties",
  propertiesCount: "Properties · {count}",
  title: "Title",
  tags: "Tags",
  source: "Source",
  created: "Created",
  ai: "AI generated",
  aiNotice: "Portions of this note were written by AI",
  unknown: "Unrecognized · kept as-is",
  multiline: "Multi-line YAML · edit in source mode",
  duplicate: "Duplicate key · kept as-is",
  addTag: "Add tag",
  removeTag: "Remove tag {tag}",
  remove: "Remove {key}",
  brokenTitle: "Properties cannot be parsed",
  brokenLine: "Line {line}: {reason}",
  brokenBadLine: "unrecognized line",
  brokenUnclosedBracket: "unclosed array bracket",
  reparse: "Reparse",
  keep: "Keep as-is",
  footnoteSection: "Footnotes · {count}",
  footnoteAdd: "Add footnote",
  footnoteRemove: "Remove footnote",
  footnoteGotoRef: "Go to reference",
  footnoteUnused: "Not referenced",
  footnoteMultiline: "Multi-line definition · edit in source mode",
  footnoteDuplicate: "Duplicate definition · kept as-is",
};

/** Message keys of the panel texts (placeholders kept as single braces). */
export const DOC_SECTION_KEYS: Record<string, string> = {
  properties: "editor.properties",
  propertiesCount: "editor.properties-count",
  title: "editor.property-title",
  tags: "editor.property-tags",
  source: "editor.property-source",
  created: "editor.property-created",
  ai: "editor.property-ai",
  aiNotice: "ai.notice.generated",
  unknown: "editor.property-unknown",
  multiline: "editor.property-multiline",
  duplicate: "editor.property-duplicate",
  addTag: "editor.property-add-tag",
  removeTag: "editor.property-remove-tag",
  remove: "editor.property-remove",
  brokenTitle: "editor.property-broken-title",
  brokenLine: "editor.property-broken-line",
  brokenBadLine: "editor.property-broken-bad-line",
  brokenUnclosedBracket: "editor.property-broken-unclosed-bracket",
  reparse: "editor.property-reparse",
  keep: "editor.property-keep",
  footnoteSection: "editor.footnote-section",
  footnoteAdd: "editor.footnote-add",
  footnoteRemove: "editor.footnote-remove",
  footnoteGotoRef: "editor.footnote-goto-ref",
  footnoteUnused: "editor.footnote-unused",
  footnoteMultiline: "editor.footnote-multiline",
  footnoteDuplicate: "editor.footnote-duplicate",
};

/** Builds the labels from a translate function; the host rebuilds only when `labelsSignature` changes. */
export function buildEditorUiLabels(t: (key: string, values?: Record<string, string>) => string, extra: Partial<EditorUiLabels> = {}): EditorUiLabels {
  const bp = {} as BlockPreviewLabels;
  for (const [k, key] of Object.entries(EDITOR_LABEL_KEYS.blockPreview)) bp[k as keyof BlockPreviewLabels] = t(key);
  // Placeholders stay in the texts (as single braces); the widgets fill them.
  const keep = { n: "{n}", rows: "{rows}", cols: "{cols}" };
  const table: Record<string, string> = {};
  for (const k of TABLE_LABEL_NAMES) table[k] = t(`editor.table.${k}`, keep);
  const search: Record<string, string> = {};
  for (const [k, key] of Object.entries(SEARCH_LABEL_KEYS)) search[k] = t(key);
  const docSections: Record<string, string> = {};
  const slots = { count: "{count}", tag: "{tag}", key: "{key}", line: "{line}", reason: "{reason}" };
  for (const [k, key] of Object.entries(DOC_SECTION_KEYS)) docSections[k] = t(key, slots);
  return {
    ...DEFAULT_EDITOR_LABELS,
    copyCode: t(EDITOR_LABEL_KEYS.copyCode),
    copied: t(EDITOR_LABEL_KEYS.copied),
    imageLoadFailed: t(EDITOR_LABEL_KEYS.imageLoadFailed),
    viewInAttachments: t(EDITOR_LABEL_KEYS.viewInAttachments),
    headingFold: t(EDITOR_LABEL_KEYS.headingFold),
    headingUnfold: t(EDITOR_LABEL_KEYS.headingUnfold),
    blockPreview: bp,
    table,
    search,
    docSections,
    ...extra,
  };
}

const signatures = new WeakMap<EditorUiLabels, string>();

/** A JSON list of every text, cached per labels object. */
export function labelsSignature(labels: EditorUiLabels): string {
  let sig = signatures.get(labels);
  if (sig === undefined) signatures.set(labels, (sig = computeSignature(labels)));
  return sig;
}

function computeSignature(labels: EditorUiLabels): string {
  return JSON.stringify([
    labels.copyCode,
    labels.copied,
    labels.imageLoadFailed,
    labels.viewInAttachments,
    labels.headingFold,
    labels.headingUnfold,
    labels.blockPreview,
    labels.table,
    labels.search,
    labels.docSections,
  ]);
}
