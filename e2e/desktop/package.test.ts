// The Debian package as a desktop user gets it: `make package` builds it, it unpacks into a
// temporary root (dpkg -x) with every file in place, its desktop entry and metainfo validate, the
// .qvquiz type is known, and opening a package the way a file manager does (the default
// application for the type) starts the app with it or hands it to the running app.
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { App, Display, appEnv, launchApp, root, startBus, startDisplay, tempDir, waitFor } from './harness';

const buildDir = path.resolve(root, process.env.BUILD_DIR ?? 'build');
const APP_ID = 'com.quorvane.host';

let debFile: string;
let installRoot: string;
let share: string;
let display: Display;

function sh(cmd: string, args: string[], env: NodeJS.ProcessEnv = process.env): string {
  return execFileSync(cmd, args, { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
}

/** The environment of a desktop session that has the package installed into `installRoot`. */
function desktopEnv(base: NodeJS.ProcessEnv): NodeJS.ProcessEnv {
  return {
    ...base,
    PATH: `${path.join(installRoot, 'usr/bin')}:${process.env.PATH}`,
    XDG_DATA_DIRS: `${share}:/usr/share`,
    // gio (which xdg-open and xdg-mime use on GNOME) reads the types from the shared-mime-info database.
    XDG_CURRENT_DESKTOP: 'GNOME',
  };
}

/** A small package made by the pack tool, as a vendor or another host would hand it over. */
function makePackage(dir: string, name: string): string {
  const src = tempDir('qv-pkg-src-');
  const id = name.toLowerCase().replace(/[^a-z0-9]+/g, '-');
  fs.writeFileSync(path.join(src, 'manifest.json'), JSON.stringify({
    formatVersion: 1, id, packVersion: '1.0.0', name, type: 'qvquiz',
  }));
  fs.writeFileSync(path.join(src, 'quiz.json'), JSON.stringify({
    name,
    questions: [
      { round: 1, type: 'text', category: 'Geography', question: 'Capital of Norway?', answer: 'Oslo' },
      { round: 1, type: 'text', category: 'Science', question: 'Chemical symbol for gold?', answer: 'Au' },
    ],
  }));
  const out = path.join(dir, `${id}.qvquiz`);
  sh(path.join(buildDir, 'quorvane-pack'), ['build', src, '-o', out]);
  return out;
}

function storedNamesOnDisk(dataHome: string): string[] {
  try {
    const registry = JSON.parse(fs.readFileSync(path.join(dataHome, APP_ID, 'library.json'), 'utf8'));
    return Object.values(registry as Record<string, { name?: string }>).map((p) => String(p.name));
  } catch {
    return [];
  }
}

/** Processes running the installed copy of the app (the desktop entry starts it by name, from PATH). */
function installedAppPids(): number[] {
  const found = spawnSync('pgrep', ['-x', 'quorvane-trivia'], { encoding: 'utf8' }).stdout.split('\n').filter(Boolean);
  return found.map(Number).filter((pid) => {
    try {
      return fs.readlinkSync(`/proc/${pid}/exe`).startsWith(installRoot);
    } catch {
      return false;
    }
  });
}

beforeAll(async () => {
  // The real command a packager runs; it builds what is missing and then the .deb.
  const made = spawnSync('make', ['-s', 'package', `BUILD_DIR=${path.relative(root, buildDir) || '.'}`],
    { cwd: root, encoding: 'utf8' });
  expect(made.status, made.stdout + made.stderr).toBe(0);
  const debs = fs.readdirSync(buildDir).filter((f) => /^quorvane-trivia_.*\.deb$/.test(f));
  expect(debs).toHaveLength(1);
  debFile = path.join(buildDir, debs[0]!);
  installRoot = tempDir('qv-root-');
  sh('dpkg', ['-x', debFile, installRoot]);
  share = path.join(installRoot, 'usr/share');
  // What the package's triggers do on a real system.
  sh('update-mime-database', [path.join(share, 'mime')]);
  sh('update-desktop-database', [path.join(share, 'applications')]);
  display = await startDisplay();
}, 600_000);

afterAll(async () => {
  await display?.stop();
});

describe('the Debian package', () => {
  it('holds the programs, desktop files, icons and man pages, and declares its runtime dependencies', () => {
    const expected = [
      'usr/bin/quorvane-trivia',
      'usr/bin/quorvane-pack',
      'usr/bin/quorvane-pack-service',
      'usr/share/man/man1/quorvane-pack-service.1.gz',
      `usr/share/applications/${APP_ID}.desktop`,
      `usr/share/metainfo/${APP_ID}.metainfo.xml`,
      `usr/share/mime/packages/${APP_ID}.xml`,
      'usr/share/man/man1/quorvane-pack.1.gz',
      'usr/share/man/man1/quorvane-trivia.1.gz',
      'usr/share/doc/quorvane-trivia/copyright',
      'usr/share/doc/quorvane-trivia/changelog.gz',
      ...['32x32', '48x48', '128x128', '256x256', '512x512'].flatMap((size) => [
        `usr/share/icons/hicolor/${size}/apps/${APP_ID}.png`,
        `usr/share/icons/hicolor/${size}/mimetypes/application-x-qvquiz.png`,
      ]),
      `usr/share/icons/hicolor/scalable/apps/${APP_ID}.svg`,
      'usr/share/icons/hicolor/scalable/mimetypes/application-x-qvquiz.svg',
    ];
    const missing = expected.filter((rel) => !fs.existsSync(path.join(installRoot, rel)));
    expect(missing).toEqual([]);
    for (const program of ['quorvane-trivia', 'quorvane-pack', 'quorvane-pack-service']) {
      expect(fs.statSync(path.join(installRoot, 'usr/bin', program)).mode & 0o111).toBeTruthy();
    }
    // Each icon is the size its folder says; the scalable one is an SVG document.
    for (const size of [32, 48, 128, 256, 512]) {
      const identify = sh('identify', ['-format', '%wx%h', path.join(share, `icons/hicolor/${size}x${size}/apps`, `${APP_ID}.png`)]);
      expect(identify.trim()).toBe(`${size}x${size}`);
    }
    expect(fs.readFileSync(path.join(share, 'icons/hicolor/scalable/apps', `${APP_ID}.svg`), 'utf8')).toMatch(/^<svg [^>]*viewBox=/);

    const field = (name: string) => sh('dpkg-deb', ['-f', debFile, name]).trim();
    expect(field('Package')).toBe('quorvane-trivia');
    expect(field('Version')).toMatch(/^\d+\.\d+\.\d+/);
    const depends = field('Depends');
    for (const dep of ['libwebkit2gtk-4.1-0', 'libgtk-3-0', 'libzip4', 'gstreamer1.0-plugins-good', 'fonts-noto-color-emoji', 'shared-mime-info']) {
      expect(depends).toContain(dep);
    }
    // The man page is the program's own help, sub-commands included.
    const man = sh('man', ['-l', '-P', 'cat', path.join(installRoot, 'usr/share/man/man1/quorvane-pack.1.gz')],
      { ...process.env, MANWIDTH: '100' });
    expect(man).toContain('quorvane-pack');
    expect(man).toContain('COMMAND DETAILS');
    expect(man).toMatch(/install FILE --library DIR/);
    // The app's own page, from its --help.
    const appMan = sh('man', ['-l', '-P', 'cat', path.join(installRoot, 'usr/share/man/man1/quorvane-trivia.1.gz')],
      { ...process.env, MANWIDTH: '100' });
    expect(appMan).toMatch(/quorvane-trivia - run a pub-style trivia night/);
    expect(appMan).toContain('QV_SERVER_URL');
  });

  it('passes Debian\'s own checker with no error and no warning', () => {
    const run = spawnSync('lintian', ['--tag-display-limit', '0', debFile], { encoding: 'utf8' });
    const tags = (run.stdout + run.stderr).split('\n').filter((line) => /^[EW]: /.test(line));
    expect(tags).toEqual([]);
    expect(run.status, run.stdout + run.stderr).toBe(0);
  });

  it('names the licence of every third-party work compiled in, in a machine-readable copyright file', async () => {
    const copyright = fs.readFileSync(path.join(installRoot, 'usr/share/doc/quorvane-trivia/copyright'), 'utf8');
    expect(copyright).toMatch(/^Format: https:\/\/www\.debian\.org\/doc\/packaging-manuals\/copyright-format\/1\.0\/$/m);
    const stanzas = copyright.split(/\n\n+/);
    const licenceOf = (files: string) => stanzas.find((st) => st.split('\n').some((l) => l === `Files: ${files}`))
      ?.match(/^License: (.+)$/m)?.[1];
    expect(licenceOf('*')).toBe('Expat');
    // Every font the UI build copies in, by the licence its own package states.
    const fonts = fs.readdirSync(path.join(buildDir, 'ui/assets/fonts')).map((f) => /^LICENSE-(.+)\.txt$/.exec(f)?.[1])
      .filter((p): p is string => !!p);
    expect(fonts.length).toBeGreaterThan(0);
    // Every npm package whose code an entry point of the UI build pulls into a bundle.
    const { build } = await import('esbuild');
    const script = fs.readFileSync(path.join(root, 'scripts/build-ui.mjs'), 'utf8');
    const entries = [...script.matchAll(/entryPoints: \[path\.join\(root, '([^']+)'\)\]/g)].map((m) => path.join(root, m[1]));
    expect(entries.length).toBeGreaterThan(0);
    const bundled = new Set<string>();
    for (const entry of entries) {
      const out = await build({ entryPoints: [entry], bundle: true, write: false, metafile: true, logLevel: 'silent',
        define: { __QV_APP_VERSION__: '"0"' } });
      for (const input of Object.keys(out.metafile.inputs)) {
        const m = /node_modules\/((?:@[^/]+\/)?[^/]+)/.exec(input);
        if (m) bundled.add(m[1]);
      }
    }
    const packages = [...fonts.map((f) => `@fontsource/${f}`), ...bundled];
    // Debian's short name for the MIT licence is Expat.
    const debianName = (spdx: string) => (spdx === 'MIT' ? 'Expat' : spdx);
    const unnamed = packages.filter((pkg) => {
      const stated = JSON.parse(fs.readFileSync(path.join(root, 'node_modules', pkg, 'package.json'), 'utf8')).license;
      return licenceOf(`node_modules/${pkg}/*`) !== debianName(stated);
    });
    expect(unnamed).toEqual([]);
    // Each licence named has its text.
    for (const licence of new Set(stanzas.map((st) => /^License: (.+)$/m.exec(st)?.[1]).filter(Boolean))) {
      expect(stanzas.some((st) => st.startsWith(`License: ${licence}\n`)), licence).toBe(true);
    }
  });

  it('installs the same files under the PREFIX given to make install', () => {
    const prefix = tempDir('qv-prefix-');
    const made = spawnSync('make', ['-s', 'install', `PREFIX=${prefix}`, `BUILD_DIR=${path.relative(root, buildDir) || '.'}`],
      { cwd: root, encoding: 'utf8' });
    expect(made.status, made.stdout + made.stderr).toBe(0);
    for (const rel of ['bin/quorvane-trivia', 'bin/quorvane-pack', `share/applications/${APP_ID}.desktop`,
      `share/mime/packages/${APP_ID}.xml`, `share/icons/hicolor/128x128/apps/${APP_ID}.png`]) {
      expect(fs.existsSync(path.join(prefix, rel)), rel).toBe(true);
    }
  });

  it('has a desktop entry and metainfo that validate, and knows the .qvquiz type', () => {
    const entry = path.join(share, 'applications', `${APP_ID}.desktop`);
    const validate = spawnSync('desktop-file-validate', [entry], { encoding: 'utf8' });
    expect(validate.status, validate.stdout + validate.stderr).toBe(0);
    expect(validate.stdout + validate.stderr).toBe('');
    const text = fs.readFileSync(entry, 'utf8');
    expect(text).toMatch(/^Exec=quorvane-trivia %F$/m);
    expect(text).toMatch(/^MimeType=application\/x-qvquiz;$/m);
    expect(text).toMatch(/^Icon=com\.quorvane\.host$/m);

    const meta = spawnSync('appstreamcli', ['validate', '--no-net', path.join(share, 'metainfo', `${APP_ID}.metainfo.xml`)],
      { encoding: 'utf8' });
    expect(meta.status, meta.stdout + meta.stderr).toBe(0);

    const dir = tempDir('qv-files-');
    const pkg = makePackage(dir, 'Mime Check');
    const env = desktopEnv(process.env);
    expect(sh('xdg-mime', ['query', 'filetype', pkg], env).trim()).toBe('application/x-qvquiz');
    expect(sh('xdg-mime', ['query', 'default', 'application/x-qvquiz'], env).trim()).toBe(`${APP_ID}.desktop`);
  });
});

describe('opening a .qvquiz from the file manager', () => {
  let app: App | undefined;

  afterAll(async () => {
    await app?.close();
  });

  it('starts the installed app with the file when it is not running', async () => {
    const home = tempDir('qv-home-');
    const dataHome = tempDir('qv-data-');
    const pkg = makePackage(home, 'Cold Start Pack');
    const bus = await startBus();
    const env = desktopEnv(appEnv({ display: display.display, bus: bus.address, dataHome, home }));
    // `gio open` is what a file manager's double-click does: the type's default application.
    const opener = spawn('gio', ['open', pkg], { env, stdio: 'ignore' });
    try {
      await waitFor('the pack in the library', async () => storedNamesOnDisk(dataHome).includes('Cold Start Pack'), 60_000);
      // The process that runs is the installed one, not the build tree's.
      expect(installedAppPids().length).toBe(1);
    } finally {
      opener.kill();
      for (const pid of installedAppPids()) process.kill(pid, 'SIGTERM');
      await bus.stop();
    }
  }, 120_000);

  it('hands the file to the running app', async () => {
    const home = tempDir('qv-home-');
    const dataHome = tempDir('qv-data-');
    app = await launchApp({ display: display.display, dataHome, home, cwd: home });
    const pkg = makePackage(home, 'Running App Pack');
    const opener = spawnSync('gio', ['open', pkg], { env: desktopEnv(appEnv(app.env)), encoding: 'utf8', timeout: 60_000 });
    expect(opener.status, opener.stderr).toBe(0);
    const names = await waitFor('the pack listed in the running app', async () => {
      const list = await app!.session.run<string[]>(`
        return Object.values(await quizStorage.listQuizzes()).map((e) => e.name);`);
      return list.includes('Running App Pack') ? list : undefined;
    }, 60_000);
    expect(names).toContain('Running App Pack');
  }, 120_000);

  it('shows its window under the application id, with the app icon, as docks and task switchers read it', () => {
    const env = { ...process.env, DISPLAY: display.display };
    const windows = spawnSync('xdotool', ['search', '--onlyvisible', '--class', APP_ID], { env, encoding: 'utf8' })
      .stdout.split('\n').filter(Boolean);
    expect(windows.length).toBeGreaterThan(0);
    const props = sh('xprop', ['-id', windows[0]!, 'WM_CLASS', '_GTK_APPLICATION_ID', '_NET_WM_NAME'], env);
    expect(props).toContain(`WM_CLASS(STRING) = "${APP_ID}"`);
    expect(props).toContain(`_GTK_APPLICATION_ID(UTF8_STRING) = "${APP_ID}"`);
    expect(props).toContain('Quorvane Trivia');
    expect(sh('xprop', ['-id', windows[0]!, '-notype', '_NET_WM_ICON'], env)).toMatch(/Icon \(\d+ x \d+\)/);
  });
});
