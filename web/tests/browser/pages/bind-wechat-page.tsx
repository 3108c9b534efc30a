// Test page: the WeChat binding dialog of the settings, for a signed-in user whose token the test gives.
import { createRoot, type Root } from "react-dom/client";
import "../../../src/styles/index.css";
import { initI18n, setLocale } from "../../../src/i18n";
import { Toaster } from "../../../src/frame/toast";
import { setAccessToken } from "../../../src/api/session/tokens";
import { BindWechatDialog } from "../../../src/auth/wechat/BindWechatDialog";

declare global {
  interface Window {
    bind: {
      signIn(token: string): Promise<void>;
      mount(props: { wechatBound: boolean; wechatNickname?: string }): void;
      state(): { open: boolean; successes: number };
      toasts(): string[];
    };
  }
}

let root: Root | null = null;
const state = { open: false, successes: 0 };

function render(props: { wechatBound: boolean; wechatNickname?: string }) {
  root ??= createRoot(document.getElementById("root")!);
  root.render(
    <>
      <BindWechatDialog
        open={state.open}
        onOpenChange={(open) => {
          state.open = open;
          render(props);
        }}
        onSuccess={() => void state.successes++}
        {...props}
      />
      <Toaster />
    </>,
  );
}

window.bind = {
  signIn: (token) => setAccessToken(token, new Date(Date.now() + 3_600_000)),
  mount(props) {
    state.open = true;
    render(props);
  },
  state: () => ({ ...state }),
  toasts: () => [...document.querySelectorAll("[data-testid=toaster] [role=status] > span")].map((e) => e.textContent ?? ""),
};

void initI18n()
  .then(() => setLocale("en"))
  .then(() => {
    document.body.dataset.ready = "1";
  });
