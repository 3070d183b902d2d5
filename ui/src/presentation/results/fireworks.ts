// Fireworks over the final screen: rockets climb with a fading trail and burst into particles.
// Everything is redrawn each display frame on one full-window canvas that never takes input.

export const PALETTES: readonly (readonly string[])[] = [
  ['#ff6b6b', '#ffd93d', '#ff9ff3', '#ff4757'],
  ['#54a0ff', '#00d2d3', '#48dbfb', '#0abde3'],
  ['#5f27cd', '#a29bfe', '#fd79a8', '#e17055'],
  ['#1dd1a1', '#10ac84', '#ffeaa7', '#55efc4'],
  ['#fdcb6e', '#e17055', '#d63031', '#fab1a0'],
  ['#ffffff', '#ffeaa7', '#fdcb6e', '#ff7675'],
];
const WHITE_PALETTE = ['#ffffff', '#fffde7'];
const TRAIL_LENGTH = 12;

interface TrailPoint { x: number; y: number; opacity: number }

interface Rocket {
  x: number;
  y: number;
  targetY: number;
  speed: number;
  palette: readonly string[];
  trail: TrailPoint[];
  done: boolean;
}

interface Particle {
  x: number;
  y: number;
  vx: number;
  vy: number;
  opacity: number;
  fade: number;
  gravity: number;
  radius: number;
  color: string;
}

type Random = () => number;

export function makeRocket(width: number, height: number, random: Random = Math.random): Rocket {
  return {
    x: width * (0.15 + random() * 0.7),
    y: height + 10,
    targetY: height * (0.1 + random() * 0.45),
    speed: 6 + random() * 6,
    palette: PALETTES[Math.floor(random() * PALETTES.length)] ?? PALETTES[0],
    trail: [],
    done: false,
  };
}

export function makeParticle(x: number, y: number, palette: readonly string[], slow: boolean,
  random: Random = Math.random): Particle {
  const angle = random() * Math.PI * 2;
  const speed = (2 + random() * 5) * (slow ? 0.5 : 1);
  const p: Particle = {
    x, y,
    vx: Math.cos(angle) * speed,
    vy: Math.sin(angle) * speed,
    opacity: 1,
    fade: 0.012 + random() * 0.014,
    gravity: 0.09 + random() * 0.04,
    radius: 2.5 + random() * 2.5,
    color: palette[Math.floor(random() * palette.length)] ?? palette[0],
  };
  if (random() < 0.15) {
    p.radius = 1;
    p.fade += 0.02;
  }
  return p;
}

/** A burst: 80 to 139 particles in the rocket's palette, then 20 white ones at half speed. */
export function explode(rocket: Rocket, random: Random = Math.random): Particle[] {
  const out: Particle[] = [];
  const count = 80 + Math.floor(random() * 60);
  for (let i = 0; i < count; i += 1) out.push(makeParticle(rocket.x, rocket.y, rocket.palette, false, random));
  for (let i = 0; i < 20; i += 1) out.push(makeParticle(rocket.x, rocket.y, WHITE_PALETTE, true, random));
  return out;
}

/** One frame of a rocket; returns the burst when it reaches its height. */
export function stepRocket(rocket: Rocket, random: Random = Math.random): Particle[] | null {
  rocket.trail.push({ x: rocket.x, y: rocket.y, opacity: 1 });
  if (rocket.trail.length > TRAIL_LENGTH) rocket.trail.splice(0, rocket.trail.length - TRAIL_LENGTH);
  for (const point of rocket.trail) point.opacity -= 0.08;
  rocket.y -= rocket.speed;
  if (rocket.y <= rocket.targetY) {
    rocket.done = true;
    return explode(rocket, random);
  }
  return null;
}

export function stepParticle(p: Particle): void {
  p.vy += p.gravity;
  p.vx *= 0.985;
  p.vy *= 0.985;
  p.x += p.vx;
  p.y += p.vy;
  p.opacity = Math.max(0, p.opacity - p.fade);
}

class FireworksShow {
  private canvas: HTMLCanvasElement | null = null;
  private ctx: CanvasRenderingContext2D | null = null;
  rockets: Rocket[] = [];
  particles: Particle[] = [];
  private frame = 0;
  private timers: ReturnType<typeof setTimeout>[] = [];
  private repeat: ReturnType<typeof setInterval> | undefined;
  private running = false;
  private readonly onResize = (): void => this.resize();
  private readonly tick = (): void => this.drawFrame();

  /** The canvas, made on first use: fixed over the whole window, above the screens, below the toast. */
  ensureCanvas(): HTMLCanvasElement {
    let canvas = document.getElementById('fireworksCanvas') as HTMLCanvasElement | null;
    if (!canvas) {
      canvas = document.createElement('canvas');
      canvas.id = 'fireworksCanvas';
      canvas.className = 'fireworks-canvas';
      canvas.setAttribute('aria-hidden', 'true');
      canvas.hidden = true;
      document.body.append(canvas);
    }
    if (canvas !== this.canvas) {
      this.canvas = canvas;
      this.ctx = canvas.getContext('2d');
    }
    return canvas;
  }

  get isRunning(): boolean {
    return this.running;
  }

  private resize(): void {
    if (!this.canvas) return;
    this.canvas.width = Math.max(1, window.innerWidth);
    this.canvas.height = Math.max(1, window.innerHeight);
  }

  private launch(): void {
    if (!this.running || !this.canvas) return;
    this.rockets.push(makeRocket(this.canvas.width, this.canvas.height));
  }

  private later(ms: number): void {
    this.timers.push(setTimeout(() => this.launch(), ms));
  }

  start(): void {
    this.stop();
    const canvas = this.ensureCanvas();
    this.running = true;
    canvas.hidden = false;
    this.resize();
    this.rockets = [];
    this.particles = [];
    this.launch();
    for (const ms of [200, 450, 700, 1000]) this.later(ms);
    this.repeat = setInterval(() => {
      this.launch();
      if (Math.random() < 0.35) this.later(250);
      // Fired one-shot timers are dropped so the list does not grow through a long final screen.
      if (this.timers.length > 8) this.timers.splice(0, this.timers.length - 8);
    }, 1200);
    window.addEventListener('resize', this.onResize);
    this.frame = requestAnimationFrame(this.tick);
  }

  stop(): void {
    this.running = false;
    if (this.frame) cancelAnimationFrame(this.frame);
    this.frame = 0;
    if (this.repeat !== undefined) clearInterval(this.repeat);
    this.repeat = undefined;
    for (const t of this.timers) clearTimeout(t);
    this.timers = [];
    window.removeEventListener('resize', this.onResize);
    this.rockets = [];
    this.particles = [];
    if (this.canvas && this.ctx) this.ctx.clearRect(0, 0, this.canvas.width, this.canvas.height);
    if (this.canvas) this.canvas.hidden = true;
  }

  private drawFrame(): void {
    if (!this.running) return;
    this.frame = requestAnimationFrame(this.tick);
    const ctx = this.ctx;
    const canvas = this.canvas;
    if (!ctx || !canvas) return;
    ctx.clearRect(0, 0, canvas.width, canvas.height);

    this.rockets = this.rockets.filter((r) => !r.done);
    for (const rocket of this.rockets) {
      const burst = stepRocket(rocket);
      if (burst) for (const p of burst) this.particles.push(p);
      const trail = rocket.trail;
      for (let i = 0; i < trail.length; i += 1) {
        const point = trail[i];
        if (point.opacity <= 0) continue;
        ctx.globalAlpha = 1;
        ctx.fillStyle = `rgba(255, 230, 120, ${point.opacity})`;
        ctx.beginPath();
        ctx.arc(point.x, point.y, Math.max(0.1, 2.5 - 0.15 * i), 0, Math.PI * 2);
        ctx.fill();
      }
    }

    this.particles = this.particles.filter((p) => p.opacity > 0.01);
    for (const p of this.particles) {
      stepParticle(p);
      if (p.opacity <= 0.02) continue;
      ctx.globalAlpha = p.opacity;
      ctx.fillStyle = p.color;
      ctx.beginPath();
      ctx.arc(p.x, p.y, p.radius, 0, Math.PI * 2);
      ctx.fill();
    }
    ctx.globalAlpha = 1;
  }
}

export const Fireworks = new FireworksShow();
