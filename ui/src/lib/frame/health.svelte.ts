// The project health state that the book views share: the last report of each project and the
// check that runs quietly whenever a book's overview is shown.
import { commandBridge, errorText } from '$lib/bridge';
import type { ProjectHealthIssue, ProjectHealthReport } from '$lib/contract.generated';

class Health {
  report = $state<ProjectHealthReport | null>(null);
  reports = $state<Record<string, ProjectHealthReport>>({});
  message = $state('');
  checking = $state(false);
  repairing = $state(false);
  /** Issue ids the author confirmed for repair. */
  confirmed = $state<Record<string, boolean>>({});
  dialogShown = $state(false);
}

export const health = new Health();

let checks = 0;

/**
 * Checks a project; a silent check changes no message, also when it fails. The report shown is
 * the latest check's: an earlier one still under way (of another book) is only kept by its path.
 */
export async function checkProjectHealth(projectPath: string, { silent = false } = {}): Promise<void> {
  if (!projectPath) return;
  const check = ++checks;
  health.checking = true;
  if (!silent) health.message = 'Checking project files';
  try {
    const report = await commandBridge('run_project_health_check', { projectPath });
    health.reports = { ...health.reports, [report.projectPath || projectPath]: report };
    if (check !== checks) return;
    health.report = report;
    if (!silent) health.message = summarizeHealth(report);
  } catch (error) {
    if (!silent && check === checks) health.message = errorText(error);
  } finally {
    if (check === checks) health.checking = false;
  }
}

export function summarizeHealth(report: ProjectHealthReport): string {
  const n = report.issues.length;
  if (n === 0) return 'Project health looks good.';
  const automatic = report.issues.filter((i) => i.repairSafety === 'safe').length;
  const review = report.issues.filter((i) => i.repairSafety === 'needs-confirmation').length;
  return `Vozododer found ${n} project ${n === 1 ? 'issue' : 'issues'}. ${automatic} can be repaired automatically. ${review} ${review === 1 ? 'needs' : 'need'} review.`;
}

/** An issue the repair can mend: it names an action and is safe or needs the author's word. */
export function isRepairable(issue: ProjectHealthIssue): boolean {
  return !!issue.repairAction && (issue.repairSafety === 'safe' || issue.repairSafety === 'needs-confirmation');
}

export function healthCounts(report: ProjectHealthReport | null): { automatic: number; review: number; protected: number } {
  const issues = report?.issues ?? [];
  return {
    automatic: issues.filter((i) => i.repairSafety === 'safe').length,
    review: issues.filter((i) => i.repairSafety === 'needs-confirmation').length,
    protected: issues.filter((i) => i.repairSafety === 'dangerous' || i.repairSafety === 'not-repairable').length,
  };
}

/** The confirmed issues that the repair can mend, in report order. */
export function confirmedRepairs(report: ProjectHealthReport | null, confirmed: Record<string, boolean>): string[] {
  return (report?.issues ?? []).filter((i) => isRepairable(i) && confirmed[i.id]).map((i) => i.id);
}

export function repairSummary(repaired: number, skipped: number): string {
  let text = `Repaired ${repaired} confirmed ${repaired === 1 ? 'issue' : 'issues'}.`;
  if (skipped > 0) text += ` ${skipped} could not be repaired.`;
  return text;
}

export function toggleConfirmed(id: string, on: boolean): void {
  health.confirmed = { ...health.confirmed, [id]: on };
}

/** "Check all": every repairable issue confirmed, or none when all were. */
export function toggleAllConfirmed(): void {
  const repairable = (health.report?.issues ?? []).filter(isRepairable);
  const all = repairable.length > 0 && repairable.every((i) => health.confirmed[i.id]);
  health.confirmed = all ? {} : Object.fromEntries(repairable.map((i) => [i.id, true]));
}

/** Repairs the confirmed issues; `afterRepair` inspects the workspace project again. */
export async function repairConfirmedIssues(afterRepair: () => Promise<void> | void): Promise<void> {
  const report = health.report;
  if (!report || health.repairing) return;
  const ids = confirmedRepairs(report, health.confirmed);
  if (ids.length === 0) return;
  health.repairing = true;
  health.message = 'Repairing confirmed issues';
  try {
    const result = await commandBridge('repair_project_issues', {
      request: { projectPath: report.projectPath, issueIds: ids, confirmedIssueIds: ids },
    });
    const count = (v: unknown[] | number) => (Array.isArray(v) ? v.length : Number(v) || 0);
    health.report = result.report;
    health.reports = { ...health.reports, [result.report.projectPath || report.projectPath]: result.report };
    health.confirmed = {};
    health.message = repairSummary(count(result.repaired), count(result.skipped));
    await afterRepair();
  } catch (error) {
    health.message = errorText(error);
  } finally {
    health.repairing = false;
  }
}
