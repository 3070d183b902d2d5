// Starts the reference pack service on 127.0.0.1 over the official packs' published folder.
import { spawn, type ChildProcess } from 'node:child_process';
import path from 'node:path';

const root = path.resolve(new URL('.', import.meta.url).pathname, '../../..');
const buildDir = path.resolve(root, process.env.BUILD_DIR || 'build');

export interface PackService {
  url: string;
  process: ChildProcess;
  stop(): Promise<void>;
}

/** Resolves once the service prints its "Listening on" line; `extra` are further options. */
export function startPackService(extra: string[] = []): Promise<PackService> {
  const child = spawn(path.join(buildDir, 'quorvane-pack-service'),
    ['--root', path.join(buildDir, 'pack-service-sample'), '--host', '127.0.0.1', '--port', '0', ...extra],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  // Never outlives the test process.
  const kill = () => child.kill('SIGKILL');
  process.once('exit', kill);
  let stderr = '';
  child.stderr!.on('data', (d) => { stderr += String(d); });
  return new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => {
      kill();
      reject(new Error(`The pack service did not start: ${stderr}`));
    }, 30_000);
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`The pack service ended with ${code}: ${stderr}`));
    });
    child.stdout!.on('data', (d) => {
      out += String(d);
      const m = /Listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(out);
      if (!m) return;
      clearTimeout(timer);
      child.removeAllListeners('exit');
      resolve({
        url: m[1],
        process: child,
        stop: () => new Promise<void>((done) => {
          process.removeListener('exit', kill);
          if (child.exitCode !== null || child.signalCode !== null) { done(); return; }
          // Open keep-alive connections would hold a graceful stop for their whole time-out.
          const hard = setTimeout(() => child.kill('SIGKILL'), 2000);
          child.once('exit', () => { clearTimeout(hard); done(); });
          child.kill('SIGTERM');
        }),
      });
    });
  });
}
