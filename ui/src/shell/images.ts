// Chrome pictures that fail to load (a missing or damaged file) give way to a text wordmark,
// so the sidebar and top bar never show a broken-image box.
const FALLBACK_SELECTOR = '.sidebar-logo, .topbar-logo, .sidebar-mascot';

function replaceWithFallback(img: HTMLImageElement): void {
  if (img.dataset.fallbackApplied === 'true') return;
  img.dataset.fallbackApplied = 'true';
  img.hidden = true;
  if (img.classList.contains('sidebar-mascot')) return;
  const mark = document.createElement('span');
  mark.className = 'brand-wordmark';
  mark.textContent = img.alt || 'Quorvane Trivia';
  img.insertAdjacentElement('afterend', mark);
}

export function bindImageFallbacks(root: ParentNode = document): void {
  root.querySelectorAll<HTMLImageElement>(FALLBACK_SELECTOR).forEach((img) => {
    if (img.complete && img.naturalWidth === 0 && img.getAttribute('src')) replaceWithFallback(img);
    else img.addEventListener('error', () => replaceWithFallback(img), { once: true });
  });
}
