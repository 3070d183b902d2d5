// Application start-up: document-ready handlers in their fixed order, and the library start-up
// that ends on the home screen.
import { provider } from './globals';

function documentReady(): void {
  for (const name of ['AppUpdateService', 'AppearanceService:bindSelector', 'AppRouter', 'HomeService',
    'LibraryService', 'StudioLibraryService', 'CatalogueService']) {
    const [service, method = 'init'] = name.split(':');
    const target = provider<Record<string, unknown>>(service);
    const fn = target?.[method];
    if (typeof fn === 'function') {
      try {
        (fn as () => void).call(target);
      } catch (error) {
        console.error(`${service}.${method} failed`, error);
      }
    }
  }
}

export function startApplication(): void {
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', documentReady, { once: true });
  } else {
    documentReady();
  }
  provider<{ navigate(name: string): boolean }>('AppRouter')?.navigate('home');
}
