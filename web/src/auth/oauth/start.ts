// Sends the whole page to an OAuth2 provider's authorisation page (code flow with a PKCE proof key).
import { extractIdentityProviderIdFromName } from "../../api/resources";
import type { IdentityProviderJson } from "../identityProviders";
import { createOAuthState, toAbsoluteUrl, type StateEnv } from "./state";

export const OAUTH_CALLBACK_PATH = "/auth/callback";

export interface OAuth2Config {
  authUrl?: string;
  clientId?: string;
  scopes?: string[];
}

/**
 * The authorisation URL. Every value is percent-encoded, the client id too: an id holding "&" or "#"
 * would otherwise add parameters of its own or cut the URL short.
 */
export function buildOAuth2AuthorizeUrl(
  config: OAuth2Config,
  p: { redirectUri: string; state: string; codeChallenge: string },
): string {
  const params: [string, string][] = [
    ["client_id", config.clientId ?? ""],
    ["redirect_uri", p.redirectUri],
    ["state", p.state],
    ["response_type", "code"],
    ["scope", (config.scopes ?? []).join(" ")],
    ["code_challenge", p.codeChallenge],
    ["code_challenge_method", "S256"],
  ];
  return `${config.authUrl ?? ""}?${params.map(([k, v]) => `${k}=${encodeURIComponent(v)}`).join("&")}`;
}

export function oauth2ConfigOf(provider: IdentityProviderJson): OAuth2Config | undefined {
  const c = provider.config?.oauth2Config;
  return c && typeof c === "object" ? (c as OAuth2Config) : undefined;
}

/**
 * Starts the sign-in with an OAUTH2 provider: on success the page leaves for the provider. Fails (the
 * caller shows "auth.error-generic") when the provider has no OAuth2 settings or the record cannot be kept.
 */
export async function startOAuth2SignIn(
  provider: IdentityProviderJson,
  go: (url: string) => void = (url) => window.location.assign(url),
  env?: StateEnv,
): Promise<void> {
  const redirectUri = toAbsoluteUrl(OAUTH_CALLBACK_PATH);
  const config = oauth2ConfigOf(provider);
  if (!config) throw new Error("the identity provider has no OAuth2 settings");
  try {
    const id = extractIdentityProviderIdFromName(provider.name);
    const { state, codeChallenge } = await createOAuthState(id, undefined, undefined, env);
    go(buildOAuth2AuthorizeUrl(config, { redirectUri, state, codeChallenge }));
  } catch (e) {
    console.error("Failed to initiate OAuth flow", e);
    throw e;
  }
}
