// "The module keeps its last answer": a list that a screen needs also without the network (the
// register's objects and lifts for the create form, for example) is asked from the server first;
// each answer is kept on the device under the account ("<account key>|<name>"), and when the
// network is away the kept one is given instead. Server refusals are not hidden by the copy.
import { NetError } from "../api/errors";

export interface LastAnswerDeps {
  accounts: {
    accountKey(): string | null;
    /** Entries are written only under a saved account (never in a support session). */
    savedAccountKey(): string | null;
  };
  cache: {
    read(key: string): Promise<unknown>;
    write(key: string, value: unknown): Promise<void>;
  };
}

/** A failure that means "no network" rather than "the server said no". */
export function isNetworkFailure(error: unknown): boolean {
  return error instanceof NetError && error.offline;
}

export class LastAnswers {
  constructor(private readonly deps: LastAnswerDeps) {}

  /**
   * `load` from the server and keep the answer; when that fails for want of network, the kept
   * answer (if `usable` accepts it); else the failure.
   */
  async get<T>(name: string, load: () => Promise<T>, usable: (value: unknown) => value is T): Promise<T> {
    const account = this.deps.accounts.accountKey();
    try {
      const answer = await load();
      if (account && account === this.deps.accounts.accountKey()) void this.keep(account, name, answer);
      return answer;
    } catch (error) {
      if (!account || !isNetworkFailure(error)) throw error;
      const kept = await this.read(name);
      if (usable(kept)) return kept;
      throw error;
    }
  }

  /** The kept answer of the current account, or undefined. */
  async read(name: string): Promise<unknown> {
    const account = this.deps.accounts.accountKey();
    if (!account) return undefined;
    try {
      return await this.deps.cache.read(`${account}|${name}`);
    } catch {
      return undefined;
    }
  }

  /** Keeps `value` as the current account's answer `name` (only for a saved account). */
  async write(name: string, value: unknown): Promise<void> {
    const account = this.deps.accounts.accountKey();
    if (account) await this.keep(account, name, value);
  }

  private async keep(account: string, name: string, value: unknown): Promise<void> {
    if (account !== this.deps.accounts.savedAccountKey()) return;
    try {
      await this.deps.cache.write(`${account}|${name}`, value);
    } catch {
      // Working without a device copy: the next answer tries again.
    }
  }
}

export const isList = <T>(value: unknown): value is T[] => Array.isArray(value);
