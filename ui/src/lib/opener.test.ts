import { expect, test } from 'vitest';
import { openableUrl } from './bridge';

test.each([
  ['https://example.org/a?b=1#c', 'https://example.org/a?b=1#c'],
  ['HTTP://Example.org', 'http://example.org/'],
  ['mailto:author@example.org', 'mailto:author@example.org'],
  ['tel:+4312345', 'tel:+4312345'],
])('a plain browser opens %s', (url, opened) => expect(openableUrl(url)).toBe(opened));

test.each([
  'javascript:alert(1)',
  'JavaScript:alert(1)',
  'data:text/html,<script>alert(1)</script>',
  'file:///etc/passwd',
  'vozododer://auth/confirm?code=x',
  'blob:https://example.org/1',
  '/relative/path',
  'not an address',
])('a plain browser refuses %s', (url) =>
  expect(() => openableUrl(url)).toThrow('Opening this address is not allowed (only http, https, mailto and tel addresses): '),
);
