// Short synthesised tones for countdown steps and answer reveals. All tones share one audio
// context, made on first use; a machine without sound output simply stays silent.

type AudioContextCtor = new () => AudioContext;

let context: AudioContext | null = null;

function audioContext(): AudioContext | null {
  if (context) return context;
  const w = window as unknown as { AudioContext?: AudioContextCtor; webkitAudioContext?: AudioContextCtor };
  const Ctor = w.AudioContext ?? w.webkitAudioContext;
  if (!Ctor) return null;
  context = new Ctor();
  return context;
}

type ToneSink = (frequency: number, duration: number, volume: number) => void;

let sink: ToneSink | null = null;

/** Sends every tone somewhere else instead of playing it here (the audience window plays them). */
export function setToneSink(next: ToneSink | null): void {
  sink = next;
}

/** Plays one sine tone: frequency in Hz, duration in seconds, volume as a gain. */
export function playTone(frequency: number, duration: number, volume = 0.05): void {
  if (sink) {
    sink(frequency, duration, volume);
    return;
  }
  try {
    const ctx = audioContext();
    if (!ctx) return;
    if (ctx.state === 'suspended') void ctx.resume().catch(() => undefined);
    const oscillator = ctx.createOscillator();
    const gain = ctx.createGain();
    const now = ctx.currentTime;
    oscillator.frequency.value = frequency;
    gain.gain.setValueAtTime(volume, now);
    gain.gain.exponentialRampToValueAtTime(0.001, now + Math.max(0.001, duration - 0.01));
    oscillator.connect(gain);
    gain.connect(ctx.destination);
    oscillator.start(now);
    oscillator.stop(now + duration);
  } catch {
    // No sound output: the quiz runs on silently.
  }
}
