// What the clip dialog asks of its surroundings: the platform, the shell's local capture and the sign-in
// site list. Test pages replace them.
import { invoke } from "../platform/bridge";
import { platform, type AppPlatform } from "../platform/platform";
import { needsSigninCapture } from "./clipRules";

export interface ClipEnv {
  platform(): AppPlatform;
  captureInShell(url: string): Promise<{ html: string; url: string; title: string }>;
  needsSigninCapture(url: string): boolean;
}

export const clipEnv: ClipEnv = {
  platform: () => platform,
  captureInShell: (url) => invoke("clip_capture", { url }),
  needsSigninCapture: (url) => needsSigninCapture(url),
};

export function configureClipEnv(env: Partial<ClipEnv>): void {
  Object.assign(clipEnv, env);
}
