// The local store's user, and whether a user-dependent read came before one was set.

let storeUser = "";
let earlyRead = false;

export function setLocalStoreUser(name: string): void {
  storeUser = name ?? "";
}

export function getLocalStoreUser(): string | null {
  if (!storeUser) {
    earlyRead = true;
    return null;
  }
  return storeUser;
}

export function localStoreUserName(): string {
  return storeUser;
}

/** Reads and clears the flag raised by a user-dependent read made before any user was set. */
export function takeEarlyReadFlag(): boolean {
  const was = earlyRead;
  earlyRead = false;
  return was;
}
