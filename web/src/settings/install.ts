// What the frame gets of the settings: the section content of the settings panel, in a chunk of its own.
import { Suspense, createElement, lazy } from "react";

const Content = lazy(() => import("./SectionContent"));

function SettingsSection(props: { section: string; scrollTarget?: string }) {
  return createElement(Suspense, { fallback: null }, createElement(Content, props));
}

export function settingsNeighbours() {
  return { slots: { SettingsSection } };
}
