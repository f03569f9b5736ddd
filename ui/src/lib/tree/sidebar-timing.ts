// Times every expand and collapse of a section in the left pane and appends the measurement to
// the book's application log. A failure to log never disturbs the sidebar.
import { commandBridge, environmentKind } from '$lib/bridge';
import { mainPane } from '../state/main-pane.svelte';
import { openedBook, treeKey } from '../state/opened-book.svelte';

const PREFIX = '[Vozododer sidebar timing]';
const ROW_VARIANT = 'static-phosphor';

interface Mark {
  label: string;
  totalMs: string;
  deltaMs: string;
  at: string;
  details: unknown;
}

interface Metric {
  calls: number;
  total: number;
  max: number;
  last: number;
}

const fixed = (n: number, digits: number) => Number(n.toFixed(digits));

export class SidebarTiming {
  readonly clickId: string;
  readonly marks: Mark[] = [];
  readonly metrics = new Map<string, Metric>();
  readonly entryCounts: Record<string, number> = {};
  readonly #start: number;
  #previous: number;

  constructor(
    readonly section: string,
    readonly action: 'expand' | 'collapse',
  ) {
    this.#start = performance.now();
    this.#previous = this.#start;
    this.clickId = `${section}-${Math.round(this.#start)}`;
  }

  mark(label: string, details: unknown = null): void {
    const now = performance.now();
    const mark: Mark = {
      label,
      totalMs: (now - this.#start).toFixed(2),
      deltaMs: (now - this.#previous).toFixed(2),
      at: new Date().toISOString(),
      details,
    };
    this.#previous = now;
    this.marks.push(mark);
    console.debug(PREFIX, mark);
  }

  async step<T>(name: string, work: () => Promise<T> | T): Promise<T> {
    const started = performance.now();
    try {
      return await work();
    } finally {
      const took = performance.now() - started;
      const m = this.metrics.get(name) ?? { calls: 0, total: 0, max: 0, last: 0 };
      m.calls += 1;
      m.total += took;
      m.max = Math.max(m.max, took);
      m.last = took;
      this.metrics.set(name, m);
    }
  }

  renderStats() {
    return {
      clickId: this.clickId,
      section: this.section,
      action: this.action,
      sidebarRowRenderVariant: ROW_VARIANT,
      elapsedMs: fixed(performance.now() - this.#start, 2),
      metrics: [...this.metrics.entries()]
        .sort((a, b) => b[1].total - a[1].total)
        .map(([name, m]) => ({
          name,
          calls: m.calls,
          totalMs: fixed(m.total, 2),
          maxMs: fixed(m.max, 2),
          averageMs: fixed(m.total / Math.max(1, m.calls), 2),
          lastMs: fixed(m.last, 4),
        })),
      entryCounts: this.entryCounts,
    };
  }

  lastTotalMs(): number {
    const last = this.marks[this.marks.length - 1];
    return last ? Number(last.totalMs) : 0;
  }
}

/** Runs a section toggle, timing it, and logs the measurement to the book's log. */
export async function timeSidebarToggle(
  bookPath: string,
  section: string,
  action: 'expand' | 'collapse',
  work: (timing: SidebarTiming) => Promise<void>,
): Promise<void> {
  const timing = new SidebarTiming(section, action);
  const hadTreeEntries = !!openedBook.treeEntries[treeKey(bookPath, section)];
  console.groupCollapsed(`${PREFIX} ${section} ${action} ${timing.clickId}`);
  timing.mark('click received');
  try {
    await timing.step('toggle', () => work(timing));
    const key = `entries:${section}:${bookPath}`;
    timing.entryCounts[key] = openedBook.treeEntries[treeKey(bookPath, section)]?.length ?? 0;
  } finally {
    timing.mark('done');
    console.groupEnd();
  }
  if (!bookPath) return;
  try {
    await commandBridge('append_sidebar_timing_log', {
      request: {
        projectPath: bookPath,
        section,
        action,
        clickId: timing.clickId,
        totalMs: timing.lastTotalMs(),
        marks: timing.marks,
        metadata: {
          selectedSection: mainPane.selectedSection,
          activePanel: mainPane.activePanel,
          browserMode: environmentKind().kind === 'browser',
          sidebarRowRenderVariant: ROW_VARIANT,
          hadTreeEntries,
          renderStats: timing.renderStats(),
        },
      },
    });
  } catch {
    console.warn(`${PREFIX} could not append app log`);
  }
}
