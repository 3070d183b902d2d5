// A bad Wi-Fi for the phones of a desktop test: each phone in a network namespace of its own with
// its own address, all joined by a bridge to the app's side, every phone's link through a
// wirefilter that loses and delays packets both ways, and a cut that drops everything silently,
// as a phone that has left the Wi-Fi without saying so. Needs root, `ip netns` and vde2; the
// addresses are a private /24 that exists only on a link this test made, never the machine's LAN.
//
// Layout, for phone N (its eth0 is .10+N, the app's address .1 on qf<pid>h in the root namespace):
//   phone NS eth0 ─veth─ pN ── bN ── aN (tap) ── vde_switch hub ── wirefilter ── tN (tap) ── br0 ── host ─veth─ qf<pid>h
// all but eth0 and qf<pid>h in the network NS; a phone on a clean link has pN right on br0.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromiumPath } from './phone-browser';

const FAMILY = 'qvfault-';
const ROOT_LINK = /^qf(\d+)h$/;

function ip(...args: string[]): string {
  return execFileSync('ip', args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
}

function inNs(ns: string, ...cmd: string[]): string {
  return execFileSync('ip', ['netns', 'exec', ns, ...cmd], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
}

// No IPv6 on these links: its addresses settle a moment after a link comes up, which Chromium
// takes for a change of network and answers by dropping its connections.
function ipv4Only(ns: string | null, dev = 'all'): void {
  if (!fs.existsSync('/proc/sys/net/ipv6')) return;  // a kernel without IPv6
  const line = `echo 1 > /proc/sys/net/ipv6/conf/${dev}/disable_ipv6; echo 1 > /proc/sys/net/ipv6/conf/default/disable_ipv6`;
  if (ns) inNs(ns, 'sh', '-c', line);
  else fs.writeFileSync(`/proc/sys/net/ipv6/conf/${dev}/disable_ipv6`, '1');
}

function quiet(run: () => unknown): void {
  try {
    run();
  } catch {
    /* already gone */
  }
}

function has(command: string): boolean {
  try {
    execFileSync('sh', ['-c', `command -v ${command}`], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

function alive(pid: number): boolean {
  return fs.existsSync(`/proc/${pid}`);
}

/** Ends every process inside a namespace of this test, by its id, then lets the namespace go. */
function removeNamespace(ns: string): void {
  let pids: number[] = [];
  quiet(() => (pids = ip('netns', 'pids', ns).split('\n').filter(Boolean).map(Number)));
  for (const pid of pids) quiet(() => process.kill(pid, 'SIGKILL'));
  quiet(() => ip('netns', 'del', ns));
}

/** What a run whose process is gone left behind (a test killed before its clean-up). */
function removeLeftovers(): void {
  for (const line of ip('netns', 'list').split('\n')) {
    const name = line.split(' ')[0];
    const m = new RegExp(`^${FAMILY}(\\d+)-`).exec(name);
    if (m && !alive(Number(m[1]))) removeNamespace(name);
  }
  for (const link of JSON.parse(ip('-j', 'link', 'show')) as { ifname: string }[]) {
    const m = ROOT_LINK.exec(link.ifname.split('@')[0]);
    if (m && !alive(Number(m[1]))) quiet(() => ip('link', 'del', link.ifname.split('@')[0]));
  }
}

/** Why the fault test cannot run here, or null when it can. */
export function networkUnavailable(): string | null {
  if (process.getuid?.() !== 0) return 'it needs root to make network namespaces';
  for (const tool of ['ip', 'vde_switch', 'wirefilter']) {
    if (!has(tool)) return `${tool} is not installed (Debian packages iproute2 and vde2)`;
  }
  if (!fs.existsSync('/dev/net/tun')) return 'this kernel offers no tap devices (/dev/net/tun)';
  const probe = `${FAMILY}${process.pid}-probe`;
  try {
    ip('netns', 'add', probe);
  } catch (e) {
    return `network namespaces cannot be made here (${String((e as { stderr?: string }).stderr ?? e).trim()})`;
  } finally {
    quiet(() => ip('netns', 'del', probe));
  }
  return null;
}

export interface PhoneLink {
  name: string;
  address: string;
  /** An executable that runs Debian's Chromium inside this phone's namespace. */
  chromium: string;
  /** Drops everything on the link, silently, until `restore`. */
  cut(): void;
  restore(): void;
}

export interface TestNetwork {
  /** The app's side of the bridge, for QV_ROOM_ADDRESS. */
  hostAddress: string;
  phones: PhoneLink[];
  /** Removes every namespace, link and process this network made; safe to call twice. */
  close(): void;
}

/** A /24 of 10.231.x.0 that nothing on this machine uses yet (runs of other worktrees included). */
function freeSubnet(): string {
  const taken = ip('-4', 'route', 'show') + ip('-4', 'addr', 'show');
  for (let i = 0; i < 254; i += 1) {
    const x = 1 + ((process.pid + i) % 254);
    if (!taken.includes(`10.231.${x}.`)) return `10.231.${x}`;
  }
  throw new Error('No free 10.231.x.0/24 for the test network.');
}

function macOf(ns: string | null, dev: string): string {
  const out = ns ? inNs(ns, 'ip', '-j', 'link', 'show', dev) : ip('-j', 'link', 'show', dev);
  return (JSON.parse(out) as { address: string }[])[0].address;
}

/**
 * The network: every phone of `phones` behind a filter that loses `lossPercent` of the packets and
 * delays each by `delayMs` ± `jitterMs`, except those of `clean`, which sit right on the bridge.
 */
export function makeNetwork(opts: { phones: string[]; clean?: string[]; lossPercent: number; delayMs: number; jitterMs: number }): TestNetwork {
  removeLeftovers();
  const run = `${FAMILY}${process.pid}`;
  const net = `${run}-net`;
  const hostLink = `qf${process.pid}h`;
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-net-'));
  const namespaces = [net];
  let closed = false;
  const close = () => {
    if (closed) return;
    closed = true;
    for (const ns of namespaces.slice().reverse()) removeNamespace(ns);
    quiet(() => ip('link', 'del', hostLink));
    fs.rmSync(dir, { recursive: true, force: true });
  };
  process.once('exit', close);
  // Ended from outside: clean up, then end as that signal would have (a test worker may not call
  // process.exit).
  for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP'] as const) {
    process.once(signal, () => {
      close();
      process.kill(process.pid, signal);
    });
  }
  try {
    const subnet = freeSubnet();
    const hostAddress = `${subnet}.1`;
    ip('netns', 'add', net);
    ipv4Only(net);
    inNs(net, 'ip', 'link', 'set', 'lo', 'up');
    inNs(net, 'ip', 'link', 'add', 'br0', 'type', 'bridge');
    inNs(net, 'ip', 'link', 'set', 'br0', 'up');
    ip('link', 'add', hostLink, 'type', 'veth', 'peer', 'name', 'host', 'netns', net);
    ipv4Only(null, hostLink);
    ip('addr', 'add', `${hostAddress}/24`, 'dev', hostLink);
    ip('link', 'set', hostLink, 'up');
    inNs(net, 'ip', 'link', 'set', 'host', 'master', 'br0', 'up');
    const hostMac = macOf(null, hostLink);

    const phones = opts.phones.map((name, i): PhoneLink => {
      const n = i + 1;
      const ns = `${run}-phone${n}`;
      const address = `${subnet}.${10 + n}`;
      ip('netns', 'add', ns);
      namespaces.push(ns);
      ipv4Only(ns);
      inNs(ns, 'ip', 'link', 'set', 'lo', 'up');
      inNs(net, 'ip', 'link', 'add', `p${n}`, 'type', 'veth', 'peer', 'name', 'eth0', 'netns', ns);
      inNs(ns, 'ip', 'addr', 'add', `${address}/24`, 'dev', 'eth0');
      inNs(ns, 'ip', 'link', 'set', 'eth0', 'up');
      const bridge = opts.clean?.includes(name) ? 'br0' : `b${n}`;
      if (bridge === 'br0') inNs(net, 'ip', 'link', 'set', `p${n}`, 'master', 'br0', 'up');
      else filtered(n);
      // ARP over a lossy link only slows the test down.
      inNs(ns, 'ip', 'neigh', 'replace', hostAddress, 'lladdr', hostMac, 'dev', 'eth0', 'nud', 'permanent');
      ip('neigh', 'replace', address, 'lladdr', macOf(ns, 'eth0'), 'dev', hostLink, 'nud', 'permanent');
      const chromium = path.join(dir, `chromium-phone${n}`);
      fs.writeFileSync(chromium, `#!/bin/sh\nexec ip netns exec '${ns}' '${chromiumPath()}' "$@"\n`, { mode: 0o755 });
      return {
        name, address, chromium,
        cut: () => void inNs(net, 'ip', 'link', 'set', `p${n}`, 'nomaster'),
        restore: () => void inNs(net, 'ip', 'link', 'set', `p${n}`, 'master', bridge),
      };
    });
    return { hostAddress, phones, close };
  } catch (e) {
    close();
    throw e;
  }

  /** Phone n's link through the filter: pN on a bridge of its own with the filter's near tap. */
  function filtered(n: number): void {
    // A link of its own with the filter's near tap; the far tap on the network's bridge.
    inNs(net, 'ip', 'link', 'add', `b${n}`, 'type', 'bridge');
    inNs(net, 'ip', 'link', 'set', `b${n}`, 'up');
    inNs(net, 'ip', 'link', 'set', `p${n}`, 'master', `b${n}`, 'up');
    inNs(net, 'ip', 'tuntap', 'add', 'dev', `a${n}`, 'mode', 'tap');
    inNs(net, 'ip', 'tuntap', 'add', 'dev', `t${n}`, 'mode', 'tap');
    inNs(net, 'ip', 'link', 'set', `a${n}`, 'master', `b${n}`, 'up');
    inNs(net, 'ip', 'link', 'set', `t${n}`, 'master', 'br0', 'up');
    const sock = path.join(dir, `switch${n}`);
    const log = path.join(dir, `phone${n}`);
    const sh = (line: string) => execFileSync('ip', ['netns', 'exec', net, 'sh', '-c', line], { stdio: 'ignore' });
    sh(`vde_switch --daemon --hub --tap a${n} --sock '${sock}' </dev/null >'${log}-switch.log' 2>&1`);
    // Through `sleep infinity`: wirefilter ends when its input does.
    sh(`setsid -f sh -c "sleep infinity | wirefilter -v '${sock}:tap://t${n}' -d ${opts.delayMs}+${opts.jitterMs} -l ${opts.lossPercent}" `
      + `</dev/null >'${log}-filter.log' 2>&1`);
  }
}
