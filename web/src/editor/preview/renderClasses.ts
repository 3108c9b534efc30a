/** Classes of the rendered memo that the editor's marks borrow, so edited text looks like the rendered memo. */
export const RENDER_CLASSES = {
  inlineCode: "md-inline-code",
  link: "md-link",
  clickableLink: "md-link md-link-clickable",
  mark: "md-mark",
};
