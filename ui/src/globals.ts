// The UI's modules meet through names on `window`: an area that is present publishes its
// services there, and callers look them up only when they need them (so a missing provider is
// simply skipped). `publish` is the one way a module puts a name there.
export function publish(names: Record<string, unknown>): void {
  for (const [name, value] of Object.entries(names)) {
    (window as unknown as Record<string, unknown>)[name] = value;
  }
}

/** Looks up a published name; undefined when its provider is not part of this build. */
export function provider<T>(name: string): T | undefined {
  return (window as unknown as Record<string, unknown>)[name] as T | undefined;
}
