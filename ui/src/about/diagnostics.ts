// The about dialog with its plain-text diagnostics block, and the copy button.
import { isHostPresent } from '../host/index';
import { quizStorage } from '../library/index';
import { showToast } from '../shell/index';
import { getDiagnostics } from './running-version';

const LOADING_TEXT = 'Loading diagnostics...';

function byId(id: string): HTMLElement | null {
  return document.getElementById(id);
}

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

/** The block's lines, built-in packs counted. */
async function diagnosticsLines(): Promise<string[]> {
  const count = Object.keys(await quizStorage.listQuizzes()).length;
  if (!isHostPresent()) {
    return ['Application: Quorvane Trivia (Web Fallback)', 'Version: 1.0.1', `Installed Packs: ${count}`,
      'Storage Driver: BrowserStorageDriver'];
  }
  const record = await getDiagnostics();
  return ['Application: Quorvane Trivia', `Version: ${record.version}`, `Platform: ${record.platform} (${record.arch})`,
    `Installed Packs: ${count}`, 'Storage Driver: NativeFsStorageDriver', `Local Data: ${record.appLocalData}`];
}

export async function loadDiagnosticsInfo(): Promise<void> {
  const overlay = byId('aboutModalOverlay');
  const content = byId('diagnosticsContent');
  if (!overlay || !content) return;
  content.textContent = LOADING_TEXT;
  overlay.hidden = false;
  byId('closeAboutBtn')?.focus();
  try {
    content.textContent = (await diagnosticsLines()).join('\n');
  } catch (error) {
    content.textContent = `Error loading diagnostics: ${messageOf(error)}`;
  }
}

async function copyDiagnostics(): Promise<void> {
  const text = byId('diagnosticsContent')?.textContent ?? '';
  try {
    await navigator.clipboard.writeText(text);
    showToast('Diagnostics copied to clipboard');
  } catch (error) {
    console.error('Copying the diagnostics failed', error);
    showToast('❌ The diagnostics could not be copied.');
  }
}

export function bindAboutDialog(): void {
  byId('aboutButton')?.addEventListener('click', () => void loadDiagnosticsInfo());
  byId('openAboutModalBtn')?.addEventListener('click', () => void loadDiagnosticsInfo());
  byId('copyDiagnosticsBtn')?.addEventListener('click', () => void copyDiagnostics());
  byId('closeAboutBtn')?.addEventListener('click', () => {
    const overlay = byId('aboutModalOverlay');
    if (overlay) overlay.hidden = true;
  });
}
