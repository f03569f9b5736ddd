#!/usr/bin/env node
// The `typst` command the application runs when the system has no Typst 0.13 or newer: the
// compiler of the typst-ts node package behind the command line that callers rely on,
// `typst compile [--root DIR] INPUT [OUTPUT]` and `typst --version`. Diagnostics go to the
// error output as Typst prints them; the exit status is 0 on success, 1 when compiling or
// writing fails and 2 when the command line is wrong.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');

const VERSION = '0.14.2';

function usageError(message) {
  process.stderr.write(`error: ${message}\n\nUsage: typst compile [OPTIONS] <INPUT> [OUTPUT]\n\nFor more information, try '--help'.\n`);
  process.exit(2);
}

function fail(message) {
  process.stderr.write(`error: ${message}\n`);
  process.exit(1);
}

function parseCompileArgs(args) {
  const out = { root: null, input: null, output: null };
  const positional = [];
  for (let i = 0; i < args.length; i++) {
    const a = args[i];
    if (a === '--root') {
      if (i + 1 >= args.length) usageError("a value is required for '--root <DIR>' but none was supplied");
      out.root = args[++i];
    } else if (a.startsWith('--root=')) {
      out.root = a.slice('--root='.length);
    } else if (a === '--') {
      positional.push(...args.slice(i + 1));
      break;
    } else if (a.startsWith('-') && a !== '-') {
      usageError(`unexpected argument '${a}' found`);
    } else {
      positional.push(a);
    }
  }
  if (positional.length === 0) usageError('the following required arguments were not provided:\n  <INPUT>');
  if (positional.length > 2) usageError(`unexpected argument '${positional[2]}' found`);
  out.input = positional[0];
  out.output = positional[1] ?? null;
  return out;
}

// Folders Typst itself searches for fonts, plus TYPST_FONT_PATHS.
function fontPaths() {
  const dirs = ['/usr/share/fonts', '/usr/local/share/fonts', path.join(os.homedir(), '.local/share/fonts'),
    path.join(os.homedir(), '.fonts')];
  for (const p of (process.env.TYPST_FONT_PATHS || '').split(path.delimiter)) if (p) dirs.push(p);
  return dirs.filter((d) => {
    try { return fs.statSync(d).isDirectory(); } catch { return false; }
  });
}

function lineText(file, line) {
  try {
    return fs.readFileSync(file, 'utf8').split('\n')[line] ?? '';
  } catch {
    return null;
  }
}

// One diagnostic in Typst's own layout: the message, then the file, line and column with the
// source line and a marker under the span when the position is known.
function formatDiagnostic(d) {
  const kind = d.severity === 1 ? 'error' : 'warning';
  let text = `${kind}: ${d.message}\n`;
  if (d.path) {
    const shown = path.relative(process.cwd(), d.path) || d.path;
    if (d.range && d.range.start) {
      const line = d.range.start.line;
      const col = d.range.start.character;
      const number = String(line + 1);
      const pad = ' '.repeat(number.length);
      text += `${pad} ┌─ ${shown}:${line + 1}:${col + 1}\n`;
      const source = lineText(d.path, line);
      if (source !== null) {
        const endCol = d.range.end && d.range.end.line === line ? d.range.end.character : source.length;
        const width = Math.max(1, endCol - col);
        text += `${pad} │\n${number} │ ${source}\n${pad} │ ${' '.repeat(col)}${'^'.repeat(width)}\n`;
      }
    } else {
      text += `  ┌─ ${shown}\n`;
    }
  }
  return text;
}

function diagnosticsOf(compiler, nodeError) {
  if (!nodeError) return [];
  try {
    const full = compiler.fetchDiagnostics(nodeError);
    if (Array.isArray(full) && full.length) return full;
  } catch {}
  try {
    return nodeError.shortDiagnostics || [];
  } catch {
    return [];
  }
}

function compile(args) {
  const opts = parseCompileArgs(args);
  const input = path.resolve(opts.input);
  const output = path.resolve(opts.output ?? input.replace(/\.typ$/, '') + '.pdf');
  const root = path.resolve(opts.root ?? path.dirname(input));
  if (!fs.existsSync(input)) fail(`input file not found (searched at ${input})`);
  if (!fs.statSync(root, { throwIfNoEntry: false })?.isDirectory()) fail(`root must be a directory (${root})`);
  const rel = path.relative(root, input);
  if (rel.startsWith('..') || path.isAbsolute(rel)) fail('source file must be contained in project root');

  let NodeCompiler;
  try {
    ({ NodeCompiler } = require('@myriaddreamin/typst-ts-node-compiler'));
  } catch (e) {
    fail(`the Typst compiler package is not installed (${e.message})`);
  }
  const compiler = NodeCompiler.create({ workspace: root, fontArgs: [{ fontPaths: fontPaths() }] });
  const result = compiler.compile({ mainFilePath: input });
  const warnings = diagnosticsOf(compiler, result.takeWarnings());
  const errors = diagnosticsOf(compiler, result.takeError());
  let report = '';
  for (const d of errors) report += formatDiagnostic(d) + '\n';
  for (const d of warnings) report += formatDiagnostic(d) + '\n';
  if (errors.length || !result.result) {
    process.stderr.write(report || 'error: compilation failed\n');
    process.exit(1);
  }
  let pdf;
  try {
    pdf = compiler.pdf(result.result);
  } catch (e) {
    process.stderr.write(report);
    fail(`failed to export PDF (${e.message || e})`);
  }
  try {
    fs.writeFileSync(output, pdf);
  } catch (e) {
    process.stderr.write(report);
    fail(`failed to write PDF file (${e.message || e})`);
  }
  if (report) process.stderr.write(report);
  process.exit(0);
}

function main() {
  const args = process.argv.slice(2);
  if (args.length === 0) usageError("'typst' requires a subcommand but one was not provided");
  const [command, ...rest] = args;
  if (command === '--version' || command === '-V') {
    process.stdout.write(`typst ${VERSION}\n`);
    return;
  }
  if (command === 'compile' || command === 'c') return compile(rest);
  usageError(`unrecognized subcommand '${command}'`);
}

main();
