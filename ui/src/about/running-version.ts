// The running application's version record: the host's diagnostics record inside the app, a
// fixed stand-in in a plain browser.
import { APP_VERSION } from './app-version';
import { invokeCommand, isHostPresent } from '../host/index';

export interface DiagnosticsRecord {
  appLocalData: string;
  arch: string;
  platform: string;
  version: string;
}

const BROWSER_VERSION = APP_VERSION;

function browserRecord(platformText: string = navigator.platform): DiagnosticsRecord {
  return {
    appLocalData: '',
    arch: 'x86_64',
    platform: /mac/i.test(platformText) ? 'darwin' : 'win32',
    version: BROWSER_VERSION,
  };
}

export function getDiagnostics(): Promise<DiagnosticsRecord> {
  return invokeCommand('get_diagnostics', {}) as Promise<DiagnosticsRecord>;
}

export async function runningVersion(): Promise<DiagnosticsRecord> {
  return isHostPresent() ? getDiagnostics() : browserRecord();
}
