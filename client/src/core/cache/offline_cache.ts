import { AccountStore } from "../accounts/account_store";
import { accountKey, savedAccountIdsSignature } from "./account_key";

export const ENTRIES_STORE = "entries";

/** Settles when a write transaction completes; fails on its error or abort. */
export function transactionDone(tx: IDBTransaction): Promise<void> {
  return new Promise<void>((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error ?? new Error("transaction failed"));
    tx.onabort = () => reject(tx.error ?? new Error("transaction aborted"));
  });
}

function requestResult<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error("request failed"));
  });
}

/**
 * One device database per kind of data, with the one store "entries" keyed
 * "<account key>|<name>[|…]". Every failure degrades to working without a cache.
 */
export class OfflineCache {
  readonly store = ENTRIES_STORE;
  private opening: Promise<IDBDatabase> | null = null;
  private watching = false;

  constructor(readonly name: string) {}

  /** Opens the database on first use; a failed opening is forgotten so the next call tries again. */
  db(): Promise<IDBDatabase> {
    if (this.opening) return this.opening;
    const opening = new Promise<IDBDatabase>((resolve, reject) => {
      const idb = typeof indexedDB === "undefined" ? undefined : indexedDB;
      if (!idb) {
        reject(new Error("IndexedDB is not available"));
        return;
      }
      let settled = false;
      let request: IDBOpenDBRequest;
      try {
        request = idb.open(this.name, 1);
      } catch (error) {
        reject(error);
        return;
      }
      request.onupgradeneeded = () => {
        const db = request.result;
        if (!db.objectStoreNames.contains(ENTRIES_STORE)) db.createObjectStore(ENTRIES_STORE);
      };
      request.onsuccess = () => {
        const db = request.result;
        if (settled) {
          db.close();
          return;
        }
        settled = true;
        // Another tab upgrading the database: step aside and reopen on the next use.
        db.onversionchange = () => {
          db.close();
          if (this.opening === opening) this.opening = null;
        };
        resolve(db);
      };
      request.onerror = () => {
        settled = true;
        reject(request.error ?? new Error("open failed"));
      };
      request.onblocked = () => {
        settled = true;
        reject(new Error("open blocked"));
      };
    });
    this.opening = opening;
    opening.catch(() => {
      if (this.opening === opening) this.opening = null;
    });
    return opening;
  }

  /** The stored value, or undefined when absent or unreadable. */
  async read<T = unknown>(key: string): Promise<T | undefined> {
    try {
      const db = await this.db();
      const tx = db.transaction(ENTRIES_STORE, "readonly");
      return (await requestResult(tx.objectStore(ENTRIES_STORE).get(key))) as T | undefined;
    } catch {
      return undefined;
    }
  }

  /**
   * Writes (and deletes) entries of one flush in one read-write transaction and waits for it.
   * Returns false when nothing was written; a store never fails because its cache failed.
   */
  async write(entries: Iterable<readonly [string, unknown]>, deletes: Iterable<string> = []): Promise<boolean> {
    try {
      const db = await this.db();
      const tx = db.transaction(ENTRIES_STORE, "readwrite");
      const done = transactionDone(tx);
      const store = tx.objectStore(ENTRIES_STORE);
      for (const key of deletes) store.delete(key);
      for (const [key, value] of entries) store.put(value, key);
      await done;
      return true;
    } catch {
      return false;
    }
  }

  /** Deletes every entry whose account part is not among the given saved account ids. */
  async prune(savedIds: Iterable<string>): Promise<void> {
    const keep = new Set(savedIds);
    try {
      const db = await this.db();
      const tx = db.transaction(ENTRIES_STORE, "readwrite");
      const done = transactionDone(tx);
      const store = tx.objectStore(ENTRIES_STORE);
      const keys = await requestResult(store.getAllKeys());
      for (const key of keys) {
        const text = String(key);
        const cut = text.indexOf("|");
        const account = cut < 0 ? text : text.slice(0, cut);
        if (!keep.has(account)) store.delete(key);
      }
      await done;
    } catch {
      // a later change of accounts tries again
    }
  }

  /**
   * Follows the account store (once per cache object): calls onAccountChange at once and whenever
   * the account key changes, and prunes when the set of saved accounts changes.
   */
  watch(onAccountChange: (accountKey: string | null) => void): () => void {
    if (this.watching) return () => undefined;
    this.watching = true;
    let lastKey: string | null | undefined;
    let lastSaved: string | undefined;
    const check = () => {
      const snapshot = AccountStore.snapshot();
      const signature = savedAccountIdsSignature(snapshot);
      if (signature !== lastSaved) {
        lastSaved = signature;
        void this.prune(snapshot.saved.sessions.map((s) => s.id));
      }
      const key = accountKey(snapshot);
      if (key !== lastKey) {
        lastKey = key;
        onAccountChange(key);
      }
    };
    const unsubscribe = AccountStore.subscribe(check);
    check();
    return () => {
      unsubscribe();
      this.watching = false;
    };
  }
}
