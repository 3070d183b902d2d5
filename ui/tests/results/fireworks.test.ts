import { describe, expect, it } from 'vitest';
import {
  PALETTES, explode, makeParticle, makeRocket, stepParticle, stepRocket,
} from '../../src/presentation/results/fireworks';

// A fixed sequence of "random" numbers, repeated.
const seq = (...values: number[]) => {
  let i = 0;
  return () => values[i++ % values.length];
};

describe('fireworks physics', () => {
  it('launches a rocket inside the launch band with a palette', () => {
    const r = makeRocket(1000, 500, seq(0, 0.999999, 0.5, 0.99));
    expect(r.x).toBeCloseTo(150);
    expect(r.y).toBe(510);
    expect(r.targetY).toBeCloseTo(500 * 0.55, 3);
    expect(r.speed).toBeCloseTo(9);
    expect(r.palette).toBe(PALETTES[5]);
  });

  it('keeps a trail of 12 fading points and bursts at its target height', () => {
    const r = makeRocket(1000, 500, seq(0.5));
    let burst = null;
    let frames = 0;
    while (!burst) {
      burst = stepRocket(r, seq(0.5));
      frames += 1;
      expect(r.trail.length).toBeLessThanOrEqual(12);
    }
    expect(r.done).toBe(true);
    expect(r.y).toBeLessThanOrEqual(r.targetY);
    expect(r.trail[r.trail.length - 1].opacity).toBeCloseTo(0.92);
    expect(frames).toBeGreaterThan(12);
    expect(r.trail[0].opacity).toBeCloseTo(1 - 12 * 0.08);
    // 80 + floor(0.5 × 60) coloured particles and 20 white ones.
    expect(burst.length).toBe(110 + 20);
  });

  it.each([[0, 100], [0.999999, 159]])('a burst has between 100 and 159 particles (r=%f)', (r, n) => {
    expect(explode(makeRocket(100, 100, seq(0.5)), seq(r)).length).toBe(n);
  });

  it('makes sparks and half-speed white particles', () => {
    const spark = makeParticle(0, 0, ['#abc'], false, seq(0, 0, 0, 0, 0, 0, 0.1));
    expect(spark.radius).toBe(1);
    expect(spark.fade).toBeCloseTo(0.032);
    const slow = makeParticle(0, 0, ['#fff'], true, seq(0, 1, 0.5, 0.5, 0.5, 0, 0.9));
    expect(Math.hypot(slow.vx, slow.vy)).toBeCloseTo(3.5);
    expect(slow.radius).toBeCloseTo(3.75);
  });

  it('moves a particle under gravity and drag and never fades below 0', () => {
    const p = makeParticle(0, 0, ['#abc'], false, seq(0.25, 0, 0, 0, 0, 0, 0.9));
    const vy = p.vy;
    stepParticle(p);
    expect(p.vy).toBeCloseTo((vy + p.gravity) * 0.985);
    for (let i = 0; i < 200; i += 1) stepParticle(p);
    expect(p.opacity).toBe(0);
  });
});
