// Typed events between areas. A lower area announces; the areas above it listen, each through its
// own subscription, so a second listener never replaces the first.

export interface Disposable {
  dispose(): void;
}

export type Listener<T, R = unknown> = (value: T) => R;

/** Logs a listener that throws or rejects; the others still run. */
function settle(label: string, run: () => unknown): unknown {
  try {
    const result = run();
    if (result && typeof (result as Promise<unknown>).then === 'function') {
      return (result as Promise<unknown>).then(undefined, (error: unknown) => {
        console.error(`${label} failed`, error);
        return undefined;
      });
    }
    return result;
  } catch (error) {
    console.error(`${label} failed`, error);
    return undefined;
  }
}

export class Emitter<T = void, R = unknown> {
  // One entry per subscription, so the same function subscribed twice is disposed once at a time.
  private readonly listeners: Array<{ listener: Listener<T, R> }> = [];

  /** @param label names the event in the log when a listener fails. */
  constructor(private readonly label: string) {}

  on(listener: Listener<T, R>): Disposable {
    const entry = { listener };
    this.listeners.push(entry);
    return {
      dispose: () => {
        const at = this.listeners.indexOf(entry);
        if (at >= 0) this.listeners.splice(at, 1);
      },
    };
  }

  get size(): number {
    return this.listeners.length;
  }

  /** Calls every listener in the order they subscribed; none is awaited. */
  emit(value: T): void {
    for (const { listener } of [...this.listeners]) settle(this.label, () => listener(value));
  }

  /** Calls every listener in turn, waiting for each before the next. */
  async emitInOrder(value: T): Promise<void> {
    for (const { listener } of [...this.listeners]) await settle(this.label, () => listener(value));
  }

  /** The listeners' answers, in order; a failing listener gives none. */
  answers(value: T): R[] {
    const out: R[] = [];
    for (const { listener } of [...this.listeners]) {
      const answer = settle(this.label, () => listener(value)) as R | undefined;
      if (answer !== undefined) out.push(answer);
    }
    return out;
  }
}
