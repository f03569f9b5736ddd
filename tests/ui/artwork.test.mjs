// The committed artwork and application icons are exactly what scripts/artwork/generate.mjs
// draws, and every picture the interface names is there.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

function files(dir) {
  return readdirSync(dir).flatMap((name) => {
    const full = path.join(dir, name);
    return statSync(full).isDirectory() ? files(full) : [full];
  });
}

test('the generator reproduces every committed picture byte for byte', () => {
  const out = mkdtempSync(path.join(tmpdir(), 'voz-artwork-'));
  try {
    execFileSync(process.execPath, [path.join(root, 'scripts/artwork/generate.mjs'), out], { stdio: 'pipe' });
    const made = files(out).map((f) => path.relative(out, f)).sort();
    assert.ok(made.length > 30);
    for (const rel of made) {
      const committed = readFileSync(path.join(root, rel));
      assert.ok(committed.equals(readFileSync(path.join(out, rel))), `${rel} differs from the generator's output`);
    }
  } finally {
    rmSync(out, { recursive: true, force: true });
  }
});

test('every picture the interface imports exists, and the artwork stays small', () => {
  const index = ['index.ts', 'codex.ts'].map((f) => readFileSync(path.join(root, 'ui/src/lib/artwork', f), 'utf8')).join('\n');
  const imported = [...index.matchAll(/from '\.\/(png\/[^']+\.png)'/g)].map((m) => m[1]);
  assert.equal(imported.length, 26);
  let bytes = 0;
  for (const rel of imported) bytes += statSync(path.join(root, 'ui/src/lib/artwork', rel)).size;
  assert.ok(bytes < 4 * 1024 * 1024, `artwork is ${bytes} bytes`);
});
