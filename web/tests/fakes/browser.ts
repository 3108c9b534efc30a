// Small stand-ins for browser globals in unit tests that run under Node.
export class MemoryStorage implements Storage {
  private map = new Map<string, string>();
  get length() {
    return this.map.size;
  }
  clear() {
    this.map.clear();
  }
  getItem(k: string) {
    return this.map.has(k) ? this.map.get(k)! : null;
  }
  key(i: number) {
    return [...this.map.keys()][i] ?? null;
  }
  removeItem(k: string) {
    this.map.delete(k);
  }
  setItem(k: string, v: string) {
    this.map.set(k, String(v));
  }
}

/** A document element that records attributes and inline styles. */
export function fakeDocumentElement() {
  const attrs = new Map<string, string>();
  const style: Record<string, string> & { setProperty(n: string, v: string): void; removeProperty(n: string): void } = {
    setProperty(n: string, v: string) {
      style[n] = v;
    },
    removeProperty(n: string) {
      delete style[n];
    },
  } as never;
  return {
    attrs,
    style,
    setAttribute: (n: string, v: string) => void attrs.set(n, v),
    getAttribute: (n: string) => (attrs.has(n) ? attrs.get(n)! : null),
    removeAttribute: (n: string) => void attrs.delete(n),
    hasAttribute: (n: string) => attrs.has(n),
  };
}
