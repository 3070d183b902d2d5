import { afterEach, describe, expect, it } from 'vitest';
import { packMediaUrl, setLibraryAppDataPath } from '../../src/library/media-url';

const DATA = '/home/host/.local/share/com.quorvane.host';
const asset = (path: string) => `asset://localhost/${encodeURIComponent(path)}`;

describe('what pack media may load', () => {
  afterEach(() => setLibraryAppDataPath(undefined));

  it.each([
    ['a built-in resource', 'assets/packs/media/family-fun/r02-q01-kiwi.png', true],
    ['a resource with an escaped blank', 'assets/packs/media/x/My%20Photo.png', true],
    ['a picture data URI', 'data:image/png;base64,iVBORw0KGgo=', true],
    ['a file of unknown type read by the browser', 'data:application/octet-stream;base64,AA==', true],
    ['a library file of the data folder', asset(`${DATA}/quizzes/custom-1/media/c.png`), true],
    ['an https address', 'https://example.com/cover.png', false],
    ['an http address', 'http://127.0.0.1:9/cover.png', false],
    ['an upper-case scheme', 'HTTP://example.com/cover.png', false],
    ['a host-relative address', '//example.com/cover.png', false],
    ['a path from the root', '/etc/passwd', false],
    ['a file address', 'file:///etc/hosts', false],
    ['a script', 'javascript:alert(1)', false],
    ['a leading blank before a web address', ' https://example.com/x.png', false],
    ['a tab hidden inside the scheme', 'java\tscript:alert(1)', false],
    ['a markup data URI', 'data:text/html,<script>alert(1)</script>', false],
    ['a climb out of the resources', 'assets/packs/media/../../../x.png', false],
    ['an escaped climb', 'assets/packs/media/%2e%2e/%2e%2e/x.png', false],
    ['a query on a resource', 'assets/packs/media/x.png?u=https://example.com', false],
    ['a library path nobody resolved', 'media/cover.png', false],
    ['a file outside the data folder', asset('/etc/hosts'), false],
    ['a climb out of the data folder', asset(`${DATA}/quizzes/../../../../etc/hosts`), false],
    ['an asset address of another host', 'asset://example.com/%2Fx.png', false],
    ['a blob of another origin', 'blob:https://example.com/4b1f', false],
    ['not text', 42, false],
  ])('%s', (_label, address, allowed) => {
    setLibraryAppDataPath(DATA);
    expect(packMediaUrl(address, 'picture')).toBe(allowed ? address : null);
  });

  it('takes data URIs of the kind asked for, and the page\'s own blobs', () => {
    expect(packMediaUrl('data:audio/wav;base64,UklGRg==', 'audio')).toBe('data:audio/wav;base64,UklGRg==');
    expect(packMediaUrl('data:audio/wav;base64,UklGRg==', 'picture')).toBeNull();
    expect(packMediaUrl('data:image/png;base64,AA==', 'audio')).toBeNull();
    const own = `blob:${window.location.origin}/4b1f`;
    expect(packMediaUrl(own, 'audio')).toBe(own);
  });
});
