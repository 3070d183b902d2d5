// The update notice: once a day (and on demand) asks the pack service whether a newer release of
// the app exists, shows a banner on the home screen and opens the download page.
import { invokeCommand, isHostPresent } from '../host/index';
import { isNewerPackVersion } from '../model/index';
import { showToast } from '../shell/index';
import { DiagnosticsRecord, runningVersion } from './running-version';
import { packServiceUrl } from './server-url';

export const LAST_CHECK_KEY = 'qv.appUpdate.lastCheckAt';
export const DISMISSED_KEY = 'qv.appUpdate.dismissedVersion';
export const CHECK_INTERVAL_MS = 24 * 60 * 60 * 1000;
const FIRST_CHECK_DELAY_MS = 2500;

const MSG_CHECKING = 'Checking for updates…';
const MSG_UNSUPPORTED = 'Update checks are not available for this platform.';
const MSG_UNABLE = 'Unable to check right now. Please try again later.';
const MSG_LATEST = 'You have the latest version.';
const TITLE_UPDATE = 'A Quorvane update is available';
const TITLE_REQUIRED = 'A required Quorvane update is available';
const MSG_LINK_REFUSED = 'Only secure Quorvane links can be opened.';
const MSG_NO_DOWNLOAD_PAGE = 'This update names no download page.';

export interface ReleaseAnswer {
  updateAvailable?: boolean;
  latestVersion?: string;
  required?: boolean;
  title?: string;
  downloadPageUrl?: string;
}

interface UpdateTarget {
  platform: string;
  arch: string;
}

const SUPPORTED: readonly string[] = ['windows/x86_64', 'macos/aarch64', 'macos/x86_64', 'linux/x86_64'];

export function normalizeTarget(record: Pick<DiagnosticsRecord, 'platform' | 'arch'>): UpdateTarget {
  const platform = record.platform === 'darwin' ? 'macos' : record.platform === 'win32' ? 'windows' : record.platform;
  const arch = record.arch === 'arm64' ? 'aarch64' : record.arch === 'x64' ? 'x86_64' : record.arch;
  return { platform, arch };
}

export function isSupportedTarget(target: UpdateTarget): boolean {
  return SUPPORTED.includes(`${target.platform}/${target.arch}`);
}

function releaseRequestUrl(target: UpdateTarget, currentVersion: string): string {
  return `${packServiceUrl()}/api/v1/app-releases/latest?platform=${encodeURIComponent(target.platform)}`
    + `&arch=${encodeURIComponent(target.arch)}&currentVersion=${encodeURIComponent(currentVersion)}`;
}

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

function byId(id: string): HTMLElement | null {
  return document.getElementById(id);
}

function setStatus(text: string): void {
  const status = byId('updateCheckStatus');
  if (status) status.textContent = text;
}

function setVersionField(version: string): void {
  const field = byId('settingsAppVersion');
  if (field) field.textContent = version;
}

/** Whether the automatic check is due: a day after the last answer (a time in the future counts as due). */
function automaticCheckDue(now: number): boolean {
  const last = Number(storage()?.getItem(LAST_CHECK_KEY) ?? 0) || 0;
  const elapsed = now - last;
  return elapsed < 0 || elapsed >= CHECK_INTERVAL_MS;
}

async function requestRelease(url: string): Promise<ReleaseAnswer> {
  const response = await fetch(url, { headers: { Accept: 'application/json' } });
  if (!response.ok) throw new Error(`The release service answered ${response.status}.`);
  const answer: unknown = await response.json();
  if (!answer || typeof answer !== 'object' || Array.isArray(answer)) throw new Error('The release answer is not an object.');
  return answer as ReleaseAnswer;
}

function isWebAddress(url: string): boolean {
  try {
    const protocol = new URL(url).protocol;
    return protocol === 'https:' || protocol === 'http:';
  } catch {
    return false;
  }
}

class AppUpdate {
  /** The release the last answer announced, for the banner's buttons. */
  announced: ReleaseAnswer | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;

  init(): void {
    byId('checkForUpdatesBtn')?.addEventListener('click', () => void this.check({ manual: true }));
    byId('appUpdateDownloadBtn')?.addEventListener('click', () => this.openDownload());
    byId('appUpdateDismissBtn')?.addEventListener('click', () => this.dismiss());
    runningVersion().then((record) => setVersionField(record.version), () => undefined);
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.check();
    }, FIRST_CHECK_DELAY_MS);
  }

  async check({ manual = false }: { manual?: boolean } = {}): Promise<ReleaseAnswer | undefined> {
    let record: DiagnosticsRecord;
    try {
      record = await runningVersion();
    } catch (error) {
      console.error('Reading the running version failed', error);
      if (manual) setStatus(MSG_UNABLE);
      return undefined;
    }
    setVersionField(record.version);
    if (!manual && !automaticCheckDue(Date.now())) return undefined;
    if (manual) setStatus(MSG_CHECKING);
    const target = normalizeTarget(record);
    if (!isSupportedTarget(target)) {
      if (manual) setStatus(MSG_UNSUPPORTED);
      return undefined;
    }
    let answer: ReleaseAnswer;
    try {
      answer = await requestRelease(releaseRequestUrl(target, record.version));
    } catch (error) {
      console.error('The update check failed', error);
      if (manual) setStatus(MSG_UNABLE);
      return undefined;
    }
    storage()?.setItem(LAST_CHECK_KEY, String(Date.now()));
    this.show(answer, record.version, manual);
    return answer;
  }

  private show(answer: ReleaseAnswer, version: string, manual: boolean): void {
    setVersionField(version);
    // Only a real version newer than the running one is an update, whatever the flag says.
    const latest = typeof answer.latestVersion === 'string' ? answer.latestVersion.trim() : '';
    if (answer.updateAvailable !== true || !isNewerPackVersion(latest, version)) {
      if (manual) setStatus(MSG_LATEST);
      return;
    }
    this.announced = { ...answer, latestVersion: latest };
    setStatus(`Version ${latest} is available.`);
    if (storage()?.getItem(DISMISSED_KEY) === latest) return;
    const banner = byId('appUpdateBanner');
    const title = byId('appUpdateTitle');
    const text = byId('appUpdateText');
    if (title) title.textContent = answer.required === true ? TITLE_REQUIRED : TITLE_UPDATE;
    const headline = typeof answer.title === 'string' ? answer.title.trim() : '';
    if (text) text.textContent = headline ? `Version ${latest}: ${headline}` : `Version ${latest}`;
    if (banner) banner.hidden = false;
  }

  dismiss(): void {
    if (this.announced) storage()?.setItem(DISMISSED_KEY, String(this.announced.latestVersion ?? ''));
    const banner = byId('appUpdateBanner');
    if (banner) banner.hidden = true;
  }

  /** Opens the announced download page; a refused or missing address is said, not swallowed. */
  openDownload(): void {
    if (!this.announced) return;
    const url = this.announced.downloadPageUrl;
    if (typeof url !== 'string' || !url.trim()) {
      showToast(MSG_NO_DOWNLOAD_PAGE);
      return;
    }
    if (isHostPresent()) {
      // The host checks the address against the vendor's domain and answers why it refused.
      invokeCommand('open_quorvane_url', { url }).catch((error: unknown) => {
        console.error('open_quorvane_url failed', error);
        showToast(typeof error === 'string' && error ? error : MSG_LINK_REFUSED);
      });
      return;
    }
    if (isWebAddress(url)) window.open(url, '_blank', 'noopener');
    else showToast(MSG_LINK_REFUSED);
  }
}

export const AppUpdateService = new AppUpdate();
