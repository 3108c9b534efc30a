export { API_BASE_URL, CLIENT_VERSION } from "./config";
export { appFetch, isRefreshCall, isApiOrigin, signupReferrerOrigin, refreshCookieValue, REFRESH_COOKIE } from "./appFetch";
export {
  binaryTransport,
  jsonTransport,
  authInterceptor,
  forceRefreshAccessToken,
  fetchWithAuth,
  isApiUrl,
  isAuthError,
  toFileUrl,
} from "./transport";

export * from "./errors";
export * from "./resources";
export {
  getAccessToken,
  setAccessToken,
  isAccessTokenExpiringSoon,
  clearTokens,
  authHeaders,
  mirrorTokenToShell,
  adoptShellToken,
} from "./session/tokens";
export { redirectOnAuthFailure } from "./session/redirect";
