// The one check every view makes before it acts on a path a file or the tree gave it: that the
// path names something inside the book. Each view adds its own rule on top (which folder, which
// files); the back end resolves links and guards again.

/**
 * The segments of a path relative to the book ("\" read as "/"), or null when it could name
 * something outside the book or nothing at all: absolute ("/", "~", a drive letter), holding a
 * control character, or with an empty, "." or ".." segment.
 */
export function bookPathSegments(path: string): string[] | null {
  const normal = path.replace(/\\/g, '/');
  if (!normal || normal.startsWith('/') || normal.startsWith('~') || /^[A-Za-z]:/.test(normal)) return null;
  // eslint-disable-next-line no-control-regex -- control characters are what it looks for
  if (/[\u0000-\u001f\u007f]/.test(normal)) return null;
  const segments = normal.split('/');
  return segments.some((s) => s === '' || s === '.' || s === '..') ? null : segments;
}
