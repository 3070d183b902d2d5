// The one toast of the page: a transient status line in the bottom-right corner. A new message replaces the
// current one at once and gets its own full display time.
const TOAST_DURATION_MS = 4000;

let hideTimer: ReturnType<typeof setTimeout> | null = null;

export function showToast(message: string): void {
  const toast = document.getElementById('toast');
  if (!toast) return;
  if (hideTimer !== null) clearTimeout(hideTimer);
  toast.textContent = String(message ?? '');
  toast.classList.add('visible');
  hideTimer = setTimeout(() => {
    hideTimer = null;
    toast.classList.remove('visible');
  }, TOAST_DURATION_MS);
}
