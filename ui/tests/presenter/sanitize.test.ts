import { describe, expect, it } from 'vitest';
import { audienceCopy, morphChildren } from '../../src/presenter/sanitize';
import { audienceMonitor } from '../../src/presenter/owner';
import type { MonitorInfo } from '../../src/host/bridge';

function section(html: string): HTMLElement {
  const el = document.createElement('section');
  el.id = 'answersScreen';
  el.hidden = true;
  el.innerHTML = html;
  return el;
}

describe('audienceCopy', () => {
  it('keeps what the room sees and drops controls, host notes, handlers and unrevealed answers', () => {
    const copy = audienceCopy(section(`
      <h1 class="results-title" onclick="alert(1)">Answer sheet</h1>
      <ol id="answersList">
        <li class="answer-row"><div class="answer-row-question">Q1</div>
          <div class="answer-row-value"><span class="answer-row-text">Shown answer</span></div></li>
        <li class="answer-row"><div class="answer-row-question">Q2</div>
          <div class="answer-row-value hidden-answer"><span class="answer-row-text" aria-hidden="true">Secret answer</span></div></li>
      </ol>
      <p data-host-only>Host note</p>
      <a href="javascript:alert(2)">link</a>
      <div class="answers-actions"><button id="revealNextButton">Reveal</button></div>
      <input value="typed"><select><option>x</option></select><textarea>t</textarea><audio src="clip.wav"></audio>`));
    const html = copy.outerHTML;
    expect(copy.hidden).toBe(false);
    expect(html).toContain('Shown answer');
    expect(html).toContain('Q2');
    for (const gone of ['Secret answer', 'Host note', 'Reveal', 'typed', '<select', '<textarea', '<audio', 'onclick', 'javascript:']) {
      expect(html).not.toContain(gone);
    }
    // The covered answer keeps its box, so the room sees a row waiting to be revealed.
    expect(copy.querySelector('.answer-row-value.hidden-answer')?.childNodes).toHaveLength(0);
  });
});

describe('morphChildren', () => {
  it('updates in place: a picture that stays is the same element, text and attributes follow', () => {
    const target = document.createElement('main');
    target.innerHTML = '<div id="a" class="x"><img src="p.png"><span>30</span></div><p>gone</p>';
    const img = target.querySelector('img');
    const source = document.createElement('template');
    source.innerHTML = '<div id="a" class="y"><img src="p.png"><span>29</span></div><em>new</em>';
    morphChildren(target, source.content);
    expect(target.innerHTML).toBe('<div id="a" class="y"><img src="p.png"><span>29</span></div><em>new</em>');
    expect(target.querySelector('img')).toBe(img);
  });
});

describe('audienceMonitor', () => {
  const m = (index: number, primary: boolean): MonitorInfo => ({ index, primary, model: '', x: 0, y: 0, width: 1920, height: 1080 });
  it.each([
    ['one monitor: a normal window', [m(0, true)], null, null],
    ['the first monitor that is not the primary', [m(0, false), m(1, true), m(2, false)], null, 0],
    ['the host\'s pick', [m(0, true), m(1, false)], 0, 0],
    ['a pick that is gone falls back', [m(0, true), m(1, false)], 5, 1],
    ['no primary reported', [m(0, false), m(1, false)], null, 0],
  ])('%s', (_name, monitors, picked, expected) => {
    expect(audienceMonitor(monitors, picked)).toBe(expected);
  });
});
