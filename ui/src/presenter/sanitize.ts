// Turning the owner's presentation screen into what the room may see, and drawing it in the
// audience window with as few DOM changes as possible (pictures stay loaded, animations run on).

/** Everything the host works with: controls, navigation, media elements, host-only notes and hints. */
const HOST_ONLY = [
  'button', 'input', 'select', 'textarea', 'audio', 'video', 'script', 'style', 'iframe', 'object', 'embed',
  'template', '[data-host-only]', '#navigation', '#reviewControls', '.answers-actions', '.final-actions',
  '.score-entry-actions', '.welcome-actions', '.splash-hint', '.qs-timer-btn', '.qs-audio-hint',
].join(',');

/** Screens the room sees as they are; every other screen shows the stand-by card. */
export const AUDIENCE_SCREENS: ReadonlySet<string> = new Set([
  'welcome', 'splash', 'question', 'break', 'answers', 'scoreEntry', 'final',
]);

/**
 * A copy of one screen fit for the room: no host control, no event attribute, and every answer
 * not yet revealed emptied (it must not be in the audience's document at all, not merely hidden).
 */
export function audienceCopy(section: HTMLElement): HTMLElement {
  const copy = section.cloneNode(true) as HTMLElement;
  for (const el of Array.from(copy.querySelectorAll(HOST_ONLY))) el.remove();
  for (const value of Array.from(copy.querySelectorAll('.answer-row-value.hidden-answer'))) value.replaceChildren();
  for (const el of [copy, ...Array.from(copy.querySelectorAll('*'))]) {
    for (const attr of Array.from(el.attributes)) {
      const name = attr.name.toLowerCase();
      const value = attr.value.trim().toLowerCase();
      if (name.startsWith('on') || ((name === 'href' || name === 'src') && value.startsWith('javascript:'))) {
        el.removeAttribute(attr.name);
      }
    }
  }
  copy.hidden = false;
  copy.classList.add('active');
  return copy;
}

function sameKind(a: Node, b: Node): boolean {
  return a.nodeType === b.nodeType && a.nodeName === b.nodeName;
}

function patchAttributes(target: Element, source: Element): void {
  for (const attr of Array.from(target.attributes)) {
    if (!source.hasAttribute(attr.name)) target.removeAttribute(attr.name);
  }
  for (const attr of Array.from(source.attributes)) {
    if (target.getAttribute(attr.name) !== attr.value) target.setAttribute(attr.name, attr.value);
  }
}

/** Makes `target`'s children equal to `source`'s, reusing nodes of the same kind in place. */
export function morphChildren(target: Node, source: Node): void {
  const wanted = Array.from(source.childNodes);
  let current = target.firstChild;
  for (const node of wanted) {
    if (current && sameKind(current, node)) {
      if (node.nodeType === Node.ELEMENT_NODE) {
        patchAttributes(current as Element, node as Element);
        morphChildren(current, node);
      } else if (current.nodeValue !== node.nodeValue) {
        current.nodeValue = node.nodeValue;
      }
      current = current.nextSibling;
    } else {
      const fresh = target.ownerDocument?.importNode(node, true) ?? node.cloneNode(true);
      target.insertBefore(fresh, current);
    }
  }
  while (current) {
    const next = current.nextSibling;
    target.removeChild(current);
    current = next;
  }
}
