// The project health state that the book views share: the last report of each project and the
// check that runs quietly whenever a book's overview is shown.
import { commandBridge, errorText } from '$lib/bridge';
import type { ProjectHealthReport } from '$lib/records';

class Health {
  report = $state<ProjectHealthReport | null>(null);
  reports = $state<Record<string, ProjectHealthReport>>({});
  message = $state('');
  checking = $state(false);
}

export const health = new Health();

/** Checks a project; a silent check changes no message, also when it fails. */
export async function checkProjectHealth(projectPath: string, { silent = false } = {}): Promise<void> {
  if (!projectPath || health.checking) return;
  health.checking = true;
  if (!silent) health.message = 'Checking project files';
  try {
    const report = await commandBridge<ProjectHealthReport>('run_project_health_check', { projectPath });
    health.report = report;
    health.reports = { ...health.reports, [report.projectPath || projectPath]: report };
    if (!silent) health.message = summarizeHealth(report);
  } catch (error) {
    if (!silent) health.message = errorText(error);
  } finally {
    health.checking = false;
  }
}

export function summarizeHealth(report: ProjectHealthReport): string {
  const n = report.issues.length;
  if (n === 0) return 'Project health looks good.';
  const automatic = report.issues.filter((i) => i.repairSafety === 'safe').length;
  const review = report.issues.filter((i) => i.repairSafety === 'needs-confirmation').length;
  return `Vozododer found ${n} project ${n === 1 ? 'issue' : 'issues'}. ${automatic} can be repaired automatically. ${review} ${review === 1 ? 'needs' : 'need'} review.`;
}
