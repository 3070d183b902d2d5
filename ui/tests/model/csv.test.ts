import { describe, expect, it } from 'vitest';
import { formatQuizName, parseCSV, questionsFromCSV } from '../../src/model/csv';

const HEADER = 'round,type,category,question,answer,media';

describe('parseCSV', () => {
  it.each([
    ['LF line ends', 'a,b\n1,2\n', [['a', 'b'], ['1', '2']]],
    ['CRLF line ends', 'a,b\r\n1,2\r\n', [['a', 'b'], ['1', '2']]],
    ['lone CR line ends', 'a,b\r1,2\r', [['a', 'b'], ['1', '2']]],
    ['no final line end', 'a,b\n1,2', [['a', 'b'], ['1', '2']]],
    ['blank lines and bare commas vanish', '\n\na,b\n ,\n,,,\n\r\n1,2', [['a', 'b'], ['1', '2']]],
    ['quoted comma', '"x, y",z', [['x, y', 'z']]],
    ['doubled quote inside quotes', '"say ""hi""",2', [['say "hi"', '2']]],
    ['quote in mid-cell opens a quoted stretch', 'ab"c,d"e,f', [['abc,de', 'f']]],
    ['two quotes outside quotes add nothing', 'a""b,c', [['ab', 'c']]],
    ['cells trimmed after unquoting', '  "  padded  "  , x ', [['padded', 'x']]],
    ['line break kept inside quotes', '"line1\nline2",b\r\n"cr\r\nlf",c', [['line1\nline2', 'b'], ['cr\r\nlf', 'c']]],
    ['semicolons and tabs are ordinary', 'a;b\tc,d', [['a;b\tc', 'd']]],
    ['open quote swallows the rest', 'a,"b\nc,d', [['a', 'b\nc,d']]],
    ['empty text', '', []],
    ['short rows keep their length', 'a,b,c\n1', [['a', 'b', 'c'], ['1']]],
  ])('%s', (_name, text, rows) => {
    expect(parseCSV(text)).toEqual(rows);
  });
});

describe('questionsFromCSV', () => {
  it('reads the documented example rows', () => {
    const sheet = [
      HEADER,
      '1,text,Music,Who was the drummer for The Beatles?,Ringo Starr,',
      '3,text,Music,"Which band included Lennon, McCartney, Harrison, and Starr?",The Beatles,',
      '1,image,Picture,What is this?,Accordion,media/abc-Pack/accordion.jpg',
    ].join('\n');
    expect(questionsFromCSV(sheet)).toEqual([
      { round: 1, type: 'text', category: 'Music', question: 'Who was the drummer for The Beatles?', answer: 'Ringo Starr', media: '' },
      { round: 3, type: 'text', category: 'Music', question: 'Which band included Lennon, McCartney, Harrison, and Starr?', answer: 'The Beatles', media: '' },
      { round: 1, type: 'image', category: 'Picture', question: 'What is this?', answer: 'Accordion', media: 'media/abc-Pack/accordion.jpg' },
    ]);
  });

  it('reads the same through every line end and with a byte order mark', () => {
    const lines = [HEADER, '1,text,GK,Q1,A1,', '2,TEXT,GK,"Q2\nsecond line",A2,'];
    const expected = questionsFromCSV(lines.join('\n'));
    expect(expected).toHaveLength(2);
    expect(expected[1].question).toBe('Q2\nsecond line');
    for (const text of [lines.join('\r\n'), lines.join('\r'), '\uFEFF' + lines.join('\n'), '\uFEFF' + lines.join('\r\n') + '\r\n']) {
      const read = questionsFromCSV(text);
      expect(read.map((q) => [q.round, q.type, q.question.replace(/\r\n?/g, '\n'), q.answer])).toEqual(
        expected.map((q) => [q.round, q.type, q.question, q.answer]));
    }
  });

  it('matches header names in any case and order; no category column means no category', () => {
    const [q] = questionsFromCSV(' Answer ,Media,TYPE,Question,Round\nParis,,Text,Capital of France?,2.0');
    expect(q).toEqual({ round: 2, type: 'text', question: 'Capital of France?', answer: 'Paris', media: '' });
    expect('category' in q).toBe(false);
  });

  it('carries unknown columns as lower-cased members; the later duplicate wins; extra cells are ignored', () => {
    const [q] = questionsFromCSV(`${HEADER},Notes,notes\n1,text,GK,Q,A,,first,second,beyond`);
    expect(q.notes).toBe('second');
    expect(Object.keys(q)).not.toContain('beyond');
  });

  it('treats a header cell named __proto__ as an ordinary member', () => {
    const [q] = questionsFromCSV(`${HEADER},__proto__\n1,text,GK,Q,A,,x`);
    expect(Object.getOwnPropertyDescriptor(q, '__proto__')?.value).toBe('x');
    expect(Object.getPrototypeOf(q)).toBe(Object.prototype);
  });

  it.each([
    ['b', 'B'], ['D', 'D'], ['Paris', 'A'], ['e', 'A'], ['c ', 'C'],
  ])('multiple-choice answer %j becomes %j', (answer, expected) => {
    const [q] = questionsFromCSV(`${HEADER},optionA,optionB,optionC,optionD\n1,MC,Geo,Capital?,${answer},,Lyon,Paris,Nice,Lille`);
    expect(q.answer).toBe(expected);
    expect(q.options).toEqual({ A: 'Lyon', B: 'Paris', C: 'Nice', D: 'Lille' });
    expect(Object.keys(q).filter((k) => k.startsWith('option'))).toEqual(['options']);
  });

  it('fills missing option columns with empty strings; other types keep option columns and get no options', () => {
    const [mc, text] = questionsFromCSV(`${HEADER},optionA\n1,mc,G,Q,A,,only\n1,text,G,Q,A,,kept`);
    expect(mc.options).toEqual({ A: 'only', B: '', C: '', D: '' });
    expect(text.options).toBeUndefined();
    expect(text.optiona).toBe('kept');
  });

  it.each([
    ['no rows at all', '', 'The CSV has no question rows.'],
    ['a header alone', `${HEADER}\n\n`, 'The CSV has no question rows.'],
    ['no media column', 'round,type,question,answer\n1,text,Q,A', 'Missing CSV columns: media'],
    ['semicolon separated', 'round;type;question;answer;media\n1;text;Q;A;', 'Missing CSV columns: round, type, question, answer, media'],
    ['round zero', `${HEADER}\n0,text,G,Q,A,`, 'Row 2: round must be a positive integer.'],
    ['fractional round', `${HEADER}\n1.5,text,G,Q,A,`, 'Row 2: round must be a positive integer.'],
    ['empty round', `${HEADER}\n,text,G,Q,A,`, 'Row 2: round must be a positive integer.'],
    ['hex round', `${HEADER}\n0x2,text,G,Q,A,`, 'Row 2: round must be a positive integer.'],
    ['negative round', `${HEADER}\n-1,text,G,Q,A,`, 'Row 2: round must be a positive integer.'],
    ['bad type, lower-cased in the message', `${HEADER}\n1,Video,G,Q,A,`, 'Row 2: invalid type "video".'],
    ['bad round reported before bad type', `${HEADER}\nx,video,G,Q,A,`, 'Row 2: round must be a positive integer.'],
    ['empty answer', `${HEADER}\n1,text,G,Q,,`, 'Row 2: question and answer are required.'],
    ['row too short for question', `${HEADER}\n1,text`, 'Row 2: question and answer are required.'],
    ['blank lines do not count', `${HEADER}\n\n\n1,text,G,Q,A,\n,,,\n2,nope,G,Q,A,`, 'Row 3: invalid type "nope".'],
    ['blank line before the first row', `${HEADER}\n\n1,text,G,,A,`, 'Row 2: question and answer are required.'],
  ])('fails on %s', (_name, text, message) => {
    expect(() => questionsFromCSV(text)).toThrowError(new Error(message));
  });

  it('rejects the whole sheet when a later row is bad', () => {
    expect(() => questionsFromCSV(`${HEADER}\n1,text,G,Q,A,\n1,text,G,Q,A,\n1,text,G,Q,,`))
      .toThrowError('Row 4: question and answer are required.');
  });
});

describe('formatQuizName', () => {
  it.each([
    ['60s-70s-Music-Trivia.csv', '60s 70s Music Trivia'],
    ['My-Pub-Quiz.CSV', 'My Pub Quiz'],
    ['Pub_Quiz--Night', 'Pub_Quiz  Night'],
    ['pack.csv.txt', 'pack.csv.txt'],
    ['.csv', ''],
    ['Family Fun', 'Family Fun'],
  ])('%j gives %j', (name, expected) => {
    expect(formatQuizName(name)).toBe(expected);
  });
});
