// The account a store's data belongs to. Switching drops what the old account's answers would
// still bring (their token is stale) and reads the new account's device copy.

/** The device-cache key of one of an account's entries: "<account key>|<name>". */
export function accountEntryKey(account: string, name: string): string {
  return `${account}|${name}`;
}

export class AccountScope {
  private key: string | null = null;
  private generation = 0;

  /** The account key as the store last saw it. */
  get account(): string | null {
    return this.key;
  }

  /** The token of the current account, to check answers against with `isCurrent`. */
  get token(): number {
    return this.generation;
  }

  isCurrent(token: number): boolean {
    return token === this.generation;
  }

  /** A new account (or none): every older token becomes stale. */
  switchTo(key: string | null): number {
    this.key = key;
    this.generation += 1;
    return this.generation;
  }

  /**
   * Reads the account's entry `name` through `read`; `apply` gets the value (undefined when the
   * entry is absent or unreadable) only while the account is still the current one.
   */
  readEntry(read: (key: string) => Promise<unknown>, name: string, apply: (value: unknown) => void): Promise<void> {
    const account = this.key;
    const token = this.generation;
    if (account === null) return Promise.resolve();
    return read(accountEntryKey(account, name))
      .catch(() => undefined)
      .then((value) => {
        if (this.isCurrent(token)) apply(value);
      });
  }
}
