// The one way the presentation's modules say "the night moved": every change a view of the night
// (the room, the phones, the journal) must follow calls `nightChanged()`. The night-state module
// listens; the modules here never import it, so nothing below it depends on who follows.

let listener: (() => void) | null = null;

export function nightChanged(): void {
  listener?.();
}

export function setNightChangeListener(next: (() => void) | null): void {
  listener = next;
}
