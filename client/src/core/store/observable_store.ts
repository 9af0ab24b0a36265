// A state holder with shallow-merge updates. Listeners get no arguments: they read getState().

export type Listener = () => void;
export type StateUpdate<S> = Partial<S> | ((state: S) => Partial<S>);

export class ObservableStore<S extends object> {
  private state: S;
  // A Set keeps subscription order and ignores a second subscription of the same function.
  private readonly listeners = new Set<Listener>();

  constructor(initial: S) {
    this.state = initial;
    this.getState = this.getState.bind(this);
    this.setState = this.setState.bind(this);
    this.subscribe = this.subscribe.bind(this);
  }

  getState(): S {
    return this.state;
  }

  setState(update: StateUpdate<S>): void {
    const partial = typeof update === "function" ? update(this.state) : update;
    this.state = { ...this.state, ...partial };
    // Copy so that a listener that unsubscribes (or subscribes) during the fan-out does not
    // change who is called this time.
    for (const listener of [...this.listeners]) listener();
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }
}
