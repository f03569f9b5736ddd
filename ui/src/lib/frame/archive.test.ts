// The rules of a book archive's export: its file name, the form's problems, the progress shown.
import { describe, expect, test } from 'vitest';
import { exportFileName, exportFormProblem, progressDetail, progressPercent } from './archive.svelte';

describe('archives', () => {
  test.each([
    ['My Book', false, 'my-book.vozododer-book'],
    ['My Book', true, 'my-book.encrypted.vozododer-book'],
    ['', false, 'untitled-book.vozododer-book'],
  ])('file name of %j encrypted %s', (title, encrypted, name) => expect(exportFileName(title, encrypted)).toBe(name));

  test.each([
    [{ destination: '', encrypt: false, passphrase: '', confirm: '' }, 'Choose where to save the book export.'],
    [{ destination: '/x', encrypt: true, passphrase: '', confirm: '' }, 'Enter a passphrase for the encrypted export.'],
    [{ destination: '/x', encrypt: true, passphrase: 'p', confirm: '' }, 'Confirm the export passphrase.'],
    [{ destination: '/x', encrypt: true, passphrase: 'abc', confirm: 'abd' }, 'Passphrases do not match.'],
    [{ destination: '/x', encrypt: true, passphrase: '12345678901', confirm: '12345678901' }, 'Use a passphrase of at least 12 characters.'],
    [{ destination: '/x', encrypt: true, passphrase: '123456789012', confirm: '123456789012' }, ''],
    [{ destination: '/x', encrypt: false, passphrase: 'short', confirm: '' }, ''],
  ])('form %j', (form, problem) => expect(exportFormProblem(form)).toBe(problem));

  const progress = (over: object) => ({
    operationId: 'x',
    stage: 'writing',
    message: 'Working',
    filesDone: 0,
    totalFiles: 0,
    bytesDone: 0,
    totalBytes: 0,
    ...over,
  });
  test.each([
    [{ totalFiles: 40, filesDone: 10 }, 25, '10 of 40 files'],
    [{ totalBytes: 200, bytesDone: 150, totalFiles: 4, filesDone: 1 }, 75, '1 of 4 files'],
    [{}, 5, 'Working'],
    [{ stage: 'done' }, 100, 'Working'],
    [{ totalBytes: 10, bytesDone: 30 }, 100, 'Working'],
  ])('progress %j', (over, percent, detail) => {
    expect(progressPercent(progress(over))).toBe(percent);
    expect(progressDetail(progress(over))).toBe(detail);
  });
});
