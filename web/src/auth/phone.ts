// Mainland China mobile numbers as the SMS sign-in takes them.

export const MAINLAND_MOBILE_PATTERN = /^1[3-9]\d{9}$/;
export const COUNTRY_PREFIX = "+86";
export const CODE_LENGTH = 6;
export const RESEND_SECONDS = 60;

/** Drops leading blanks and a leading "+86" with the blanks after it. */
export function normalizePhoneInput(text: string): string {
  const rest = text.replace(/^\s+/, "");
  return rest.startsWith(COUNTRY_PREFIX) ? rest.slice(COUNTRY_PREFIX.length).replace(/^\s+/, "") : rest;
}

/** What the phone field keeps of a keystroke or a paste: at most 11 digits. */
export function phoneFieldValue(text: string): string {
  return normalizePhoneInput(text).replace(/\D/g, "").slice(0, 11);
}

export function codeFieldValue(text: string): string {
  return text.replace(/\D/g, "").slice(0, CODE_LENGTH);
}

export function isValidPhone(field: string): boolean {
  return MAINLAND_MOBILE_PATTERN.test(normalizePhoneInput(field).trim());
}
