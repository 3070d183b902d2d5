import { describe, expect, it, vi } from 'vitest';
import { Emitter } from '../../src/model/events';

describe('Emitter', () => {
  it('keeps every listener, runs them in order, and past a failing one', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const seen: string[] = [];
    const ping = new Emitter<string>('Ping');
    ping.on((v) => seen.push(`a:${v}`));
    ping.on(() => { throw new Error('boom'); });
    ping.on(() => Promise.reject(new Error('later')));
    ping.on((v) => seen.push(`b:${v}`));
    ping.emit('x');
    expect(seen).toEqual(['a:x', 'b:x']);
    await Promise.resolve();
    expect(log.mock.calls.map((c) => [c[0], (c[1] as Error).message])).toEqual([['Ping failed', 'boom'], ['Ping failed', 'later']]);
    log.mockRestore();
  });

  it('disposes one subscription, not its twin', () => {
    const seen: number[] = [];
    const tick = new Emitter('Tick');
    const same = () => seen.push(seen.length);
    const first = tick.on(same);
    tick.on(same);
    first.dispose();
    first.dispose();
    tick.emit();
    expect(seen).toEqual([0]);
    expect(tick.size).toBe(1);
  });

  it('waits for each listener in turn, and collects answers', async () => {
    const seen: string[] = [];
    const step = new Emitter('Step');
    step.on(async () => { await new Promise((r) => setTimeout(r, 5)); seen.push('slow'); });
    step.on(() => seen.push('fast'));
    await step.emitInOrder();
    expect(seen).toEqual(['slow', 'fast']);

    const ask = new Emitter<void, boolean>('Ask');
    ask.on(() => false);
    ask.on(() => { throw new Error('no'); });
    ask.on(() => true);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(ask.answers()).toEqual([false, true]);
  });
});
