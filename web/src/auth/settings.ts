// Settings of the sign-in pages, built into the program.

/** The documents the agreement links open. */
export const TERMS_OF_SERVICE_URL = "https://app.quorvale.com/terms";
export const PRIVACY_POLICY_URL = "https://app.quorvale.com/privacy";

/** The account a demonstration instance offers; shown pre-filled only when the server says it is a demo. */
export const DEMO_ACCOUNT = { username: "demo", password: "secret" } as const;

/** Shown when the instance has no custom title or logo. */
export const PRODUCT_NAME = "quorvale";
export const DEFAULT_LOGO = "/logo.webp";
