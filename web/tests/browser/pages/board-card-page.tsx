// Test page: one board embed card; the tests answer the board service's calls.
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { createRoot, type Root } from "react-dom/client";
import { BoardEmbedCard } from "../../../src/boards/BoardEmbedCard";
import { i18n, initI18n } from "../../../src/i18n";

declare global {
  interface Window {
    ready: boolean;
    opened: string[];
    showCard: (uid: string) => void;
  }
}

let root: Root | null = null;
window.opened = [];
window.showCard = (uid) => {
  root?.unmount();
  root = createRoot(document.getElementById("host")!);
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  root.render(
    <QueryClientProvider client={client}>
      <BoardEmbedCard uid={uid} open={(p) => window.opened.push(p)} />
    </QueryClientProvider>,
  );
};

initI18n().then(async () => {
  await i18n.changeLanguage("en");
  window.ready = true;
});
